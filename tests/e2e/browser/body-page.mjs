// The particle body's own page (web/test-support/body-page), built by Vite
// into a temporary folder, served on loopback and opened in Debian's chromium
// with software WebGL. Shared by the browser test and the frame benchmark.
import http from "node:http";
import { existsSync, writeFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { ORVA_BIN, startOrva } from "../harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(root, "web");
const webRequire = createRequire(path.join(web, "package.json"));

export const { chromium } = webRequire("playwright-core");

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** Builds and serves the page; `close` stops the server and removes the build. */
export async function serveBodyPage() {
  const { build } = await import(pathToFileURL(webRequire.resolve("vite")).href);
  const { default: react } = await import(pathToFileURL(webRequire.resolve("@vitejs/plugin-react")).href);
  const outDir = await mkdtemp(path.join(os.tmpdir(), "orva-body-page-"));
  await build({
    configFile: false,
    root: path.join(web, "test-support/body-page"),
    plugins: [react()],
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    const file = path.normalize(
      path.join(outDir, decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname)),
    );
    try {
      if (!file.startsWith(outDir)) throw new Error("outside");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    async close() {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
      await rm(outDir, { recursive: true, force: true });
    },
  };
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

// Two engines behind one face: open, goto(url), evaluate(fn, arg) (a function
// of one argument, run in the page), shot(file), close.

/** Chromium through playwright. */
export function chromiumEngine(extraArgs = []) {
  let browser, page;
  return {
    name: "chromium",
    skip: false,
    async open() {
      browser = await launchChromium(extraArgs);
      page = await browser.newPage({ viewport: { width: 600, height: 600 } });
    },
    goto: (url) => page.goto(url),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    shot: (file) => page.locator("#stage").screenshot({ path: file }),
    close: () => browser?.close(),
  };
}

/** The program's web view through WebDriver, with the same page loaded from loopback. */
export function webViewEngine() {
  let app;
  const evaluate = async (fn, arg) => {
    const reply = await app.run(`return await (${fn})(a[0]);`, arg ?? null);
    if ("err" in reply) throw new Error(reply.err);
    return reply.ok;
  };
  return {
    name: "program web view",
    skip: !existsSync(ORVA_BIN) || !process.env.DISPLAY ? "needs the test build and a display" : false,
    async open() {
      app = await startOrva();
    },
    async goto(url) {
      const href = new URL(url).href;
      await app.exec("location.href = arguments[0];", href);
      const loaded = (u) => document.readyState === "complete" && location.href === u;
      await until(() => evaluate(loaded, href).catch(() => false), 15_000, "page load");
    },
    evaluate,
    shot: async (file) => writeFileSync(file, await app.screenshot()),
    close: () => app?.close(),
  };
}
