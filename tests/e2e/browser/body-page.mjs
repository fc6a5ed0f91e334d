// The particle body's own page (web/test-support/body-page), built by Vite
// into a temporary folder, served on loopback and opened in Debian's chromium
// with software WebGL. Shared by the browser test and the frame benchmark.
import http from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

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
    const file = path.normalize(path.join(outDir, decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname)));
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
