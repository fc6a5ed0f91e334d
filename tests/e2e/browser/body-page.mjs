// The particle body's own page (web/test-support/body-page), built by Vite and
// opened in two engines: Debian's chromium with software WebGL (the page served
// on loopback) and the program's own web view (a test build of the program that
// embeds the page instead of the site, tests/e2e/support/page-program.mjs). Shared by the browser test and the frame benchmark.
import { writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildProgramWithPage } from "../support/page-program.mjs";
import { serveFolder } from "../support/static-site.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const web = path.join(root, "web");
const webRequire = createRequire(path.join(web, "package.json"));

export const { chromium } = webRequire("playwright-core");

/** Builds the page into `outDir`. */
export async function buildBodyPage(outDir) {
  const { build } = await import(
    pathToFileURL(webRequire.resolve("vite")).href
  );
  const { default: react } = await import(
    pathToFileURL(webRequire.resolve("@vitejs/plugin-react")).href
  );
  await build({
    configFile: false,
    root: path.join(web, "test-support/body-page"),
    plugins: [react()],
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
}

/** Builds and serves the page on loopback; `close` stops the server and removes the build. */
export async function serveBodyPage() {
  const outDir = await mkdtemp(path.join(os.tmpdir(), "orva-body-page-"));
  await buildBodyPage(outDir);
  const site = await serveFolder(outDir);
  return {
    url: `${site.base}/`,
    async close() {
      await site.close();
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

/** The test build of the program with the page embedded; its path. */
export function buildBodyProgram() {
  return buildProgramWithPage(buildBodyPage);
}

/** Headless chromium with WebGL on SwiftShader, the software renderer it ships. */
export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--use-angle=swiftshader",
      "--enable-unsafe-swiftshader",
      "--ignore-gpu-blocklist",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

/** Resolves with `check`'s value once it is truthy, polling; fails after `ms`. */
export async function until(check, ms = 15_000, what = "condition") {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} not reached in ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Two engines behind one face: open, goto(query) (the page with that query
// string), evaluate(fn, arg) (a function of one argument, run in the page),
// shot(file), close.

/** Chromium through playwright, the page served on loopback. */
export function chromiumEngine(extraArgs = []) {
  let site, browser, page;
  return {
    name: "chromium",
    skip: false,
    async open() {
      site = await serveBodyPage();
      browser = await launchChromium(extraArgs);
      page = await browser.newPage({ viewport: { width: 600, height: 600 } });
    },
    goto: (query = "") => page.goto(site.url + query),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    shot: (file) => page.locator("#stage").screenshot({ path: file }),
    async close() {
      await browser?.close();
      await site?.close();
    },
  };
}

/** The program's web view through WebDriver, the page embedded in a test build of the program. */
export function webViewEngine() {
  let app;
  const evaluate = async (fn, arg) => {
    const reply = await app.run(`return await (${fn})(a[0]);`, arg ?? null);
    if ("err" in reply) throw new Error(reply.err);
    return reply.ok;
  };
  return {
    name: "program web view",
    skip: process.env.DISPLAY ? false : "needs a display",
    async open() {
      process.env.ORVA_BIN = await buildBodyProgram();
      // The harness reads the program's path when it loads.
      const { startOrva } = await import("../harness.mjs");
      app = await startOrva();
    },
    async goto(query = "") {
      const href = `app://localhost/${query}`;
      await app.exec("location.href = arguments[0];", href);
      const loaded = (u) =>
        document.readyState === "complete" && location.href === u;
      await until(
        () => evaluate(loaded, href).catch(() => false),
        15_000,
        "page load",
      );
    },
    evaluate,
    shot: async (file) => writeFileSync(file, await app.screenshot()),
    close: () => app?.close(),
  };
}
