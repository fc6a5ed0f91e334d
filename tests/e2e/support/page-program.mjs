// A test build of the program that embeds a test page instead of the site: the target
// orva_test_page of the tree the tested program comes from (build/test unless ORVA_BIN says
// otherwise). It shares that tree's objects, so a page redoes only its table and the link.
// Test files run side by side share that target, so each builds under a lock and runs a copy of
// its own.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const tree = path.resolve(path.dirname(process.env.ORVA_BIN ?? path.join(root, "build/test/orva")));
const lock = path.join(tree, "test-page.lock");
let built = 0;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

/** Runs `work` while this process alone holds the tree's test page; a holder that died leaves it free. */
async function holdingTestPage(work) {
  for (;;) {
    try {
      mkdirSync(lock);
      writeFileSync(path.join(lock, "pid"), String(process.pid));
      break;
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
      let holder = NaN;
      try {
        holder = Number(readFileSync(path.join(lock, "pid"), "utf8"));
      } catch {}
      if (Number.isInteger(holder) && holder > 0 && !alive(holder)) rmSync(lock, { recursive: true, force: true });
      else await new Promise((r) => setTimeout(r, 200));
    }
  }
  try {
    return await work();
  } finally {
    rmSync(lock, { recursive: true, force: true });
  }
}

/** Builds the page with `buildPage(outDir)`, embeds it, and returns the path of this process's copy of the program. */
export async function buildProgramWithPage(buildPage) {
  // A copy per build: a program started from an earlier one may still be running.
  const own = path.join(tree, `orva_test_page.${process.pid}.${++built}`);
  await holdingTestPage(async () => {
    await buildPage(path.join(tree, "test-page", "dist"));
    execFileSync("ninja", ["-C", tree, "-j3", "orva_test_page"], { stdio: "ignore" });
    copyFileSync(path.join(tree, "orva_test_page"), own);
  });
  process.once("exit", () => {
    try {
      unlinkSync(own);
    } catch {}
  });
  return own;
}

/** Builds the site into `dist` with its remote addresses pointed at a stand-in (web/test-support). */
export function buildSiteFor(dist, standIn) {
  execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir"], {
    cwd: path.join(root, "web"),
    env: { ...process.env, ORVA_API_BASE: standIn.main.url, ORVA_VELMI_BASE: standIn.velmi.url },
    stdio: "ignore",
  });
}
