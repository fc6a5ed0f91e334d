// A test build of the program that embeds a test page instead of the site: the target
// orva_test_page of the tree the tested program comes from (build/test unless ORVA_BIN says
// otherwise). It shares that tree's objects, so a page redoes only its table and the link.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const tree = path.dirname(process.env.ORVA_BIN ?? path.join(root, "build/test/orva"));

/** Builds the page with `buildPage(outDir)`, embeds it, and returns the program's path. */
export async function buildProgramWithPage(buildPage) {
  await buildPage(path.join(tree, "test-page", "dist"));
  execFileSync("ninja", ["-C", tree, "-j3", "orva_test_page"], { stdio: "ignore" });
  return path.join(tree, "orva_test_page");
}

/** Builds the site into `dist` with its remote addresses pointed at a stand-in (web/test-support). */
export function buildSiteFor(dist, standIn) {
  execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir"], {
    cwd: path.join(root, "web"),
    env: { ...process.env, ORVA_API_BASE: standIn.main.url, ORVA_VELMI_BASE: standIn.velmi.url },
    stdio: "ignore",
  });
}
