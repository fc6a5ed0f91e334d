// The same web build as the public site, in a real browser (Debian's chromium).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { readdir, readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const dist = path.join(root, "dist");
const { chromium } = createRequire(path.join(root, "web/package.json"))("playwright-core");

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
let server, browser, base;

before(async () => {
  server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    let file = path.normalize(path.join(dist, decodeURIComponent(url.pathname)));
    if (!file.startsWith(dist)) file = path.join(dist, "index.html");
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(await readFile(path.join(dist, "index.html")));  // client routes
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
});

after(async () => {
  await browser?.close();
  server?.close();
});

test("the site renders in a browser and never loads the shell's client modules", async () => {
  const page = await browser.newPage();
  const requested = [];
  const errors = [];
  page.on("request", (r) => requested.push(new URL(r.url()).pathname));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${base}/account`);
  await page.waitForSelector("#app-root h1");
  assert.equal(await page.title(), "Orva");
  assert.equal(await page.evaluate(() => "__SHELL__" in window), false);
  const shellModules = requested.filter((p) => /\/assets\/(core|event|opener|deep-link|updater|dialog|fs|sql)-/.test(p));
  assert.deepEqual(shellModules, []);
  assert.deepEqual(errors, []);
  await page.close();
});

// Texts that only the shell's client modules (web/src/lib/shell) carry. Bundled
// into a script the site loads, they would reach every browser whether or not
// a file of that name is requested.
const SHELL_CLIENT_MARKERS = [
  "__CHANNEL__:",
  "plugin:resources|close",
  "plugin:event|listen",
  "plugin:opener|open_url",
  "plugin:deep-link|get_current",
  "plugin:updater|check",
  "plugin:dialog|open",
  "plugin:fs|read_text_file",
  "plugin:sql|load",
];

async function scriptsOf(paths) {
  const scripts = [];
  for (const p of new Set(paths)) {
    if (p.endsWith(".js")) scripts.push({ path: p, text: await readFile(path.join(dist, p), "utf8") });
  }
  return scripts;
}

test("no script the site loads carries the shell's client code", async () => {
  const page = await browser.newPage();
  const requested = [];
  page.on("request", (r) => requested.push(new URL(r.url()).pathname));
  for (const route of ["/", "/account"]) {
    await page.goto(`${base}${route}`);
    await page.waitForLoadState("networkidle");
  }
  await page.close();

  const loaded = await scriptsOf(requested);
  assert.ok(loaded.length > 0, "the site loaded no script");
  const bundled = loaded.flatMap((s) => SHELL_CLIENT_MARKERS.filter((m) => s.text.includes(m)).map((m) => `${s.path}: ${m}`));
  assert.deepEqual(bundled, [], "shell client code bundled into a script the site loads");

  // The markers must still be what the clients carry: where the site holds the
  // bridge, the clients it loads are chunks of their own, holding markers.
  if (loaded.some((s) => s.text.includes("__SHELL__"))) {
    const all = await scriptsOf((await readdir(path.join(dist, "assets"))).map((f) => `/assets/${f}`));
    const marked = all.filter((s) => SHELL_CLIENT_MARKERS.some((m) => s.text.includes(m)));
    assert.ok(marked.length > 0, "no chunk holds a shell client marker: update SHELL_CLIENT_MARKERS");
  }
});
