// A test build of the program that embeds a test page instead of the site.
// Every such page shares one tree, build/page-check: switching pages redoes
// only the embedded assets and the link, never the whole program.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const checkBuild = path.join(root, "build/page-check");

/** Builds the page with `buildPage(outDir)`, embeds it, and returns the program's path. */
export async function buildProgramWithPage(buildPage) {
  const dist = path.join(checkBuild, "dist");
  await buildPage(dist);
  if (!existsSync(path.join(checkBuild, "build.ninja"))) {
    execFileSync(
      "cmake",
      ["-S", path.join(root, "native"), "-B", checkBuild, "-G", "Ninja", "-DORVA_TEST_BUILD=ON", `-DORVA_DIST_DIR=${dist}`],
      { stdio: "ignore" },
    );
  }
  execFileSync("ninja", ["-C", checkBuild, "-j3", "orva"], { stdio: "ignore" });
  return path.join(checkBuild, "orva");
}

/** Builds the site into `dist` with its remote addresses pointed at a stand-in (web/test-support). */
export function buildSiteFor(dist, standIn) {
  execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir"], {
    cwd: path.join(root, "web"),
    env: { ...process.env, ORVA_API_BASE: standIn.main.url, ORVA_VELMI_BASE: standIn.velmi.url },
    stdio: "ignore",
  });
}
