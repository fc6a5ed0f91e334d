// First contentful paint of the home page in headless Chromium, served from a
// local static server, against a page with the same head that paints one line
// of text without the main script: the cost of booting the app before the hero.
//   node bench/home-paint/run.mjs      (reads dist/, which bench/run.sh builds)
import http from "node:http";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fmt, root, stats, writeResult } from "../reference/driver.mjs";

const RUNS = 9;
const dist = path.join(root, "dist");
const { chromium } = createRequire(path.join(root, "web/package.json"))("playwright-core");
const index = await readFile(path.join(dist, "index.html"), "utf8");
const reference = index
  .replace(/<script type="module"[^>]*><\/script>/, "")
  .replace(/<link rel="stylesheet"[^>]*>/, "")
  .replace('<div id="root"></div>', '<div id="root"><h1 style="color:#fff">Orva</h1></div>');
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

const server = http.createServer(async (req, res) => {
  const p = new URL(req.url, "http://x").pathname;
  if (p === "/reference") {
    res.writeHead(200, { "content-type": "text/html" });
    return res.end(reference);
  }
  const file = path.normalize(path.join(dist, decodeURIComponent(p)));
  try {
    if (!file.startsWith(dist + path.sep)) throw new Error("outside");
    const body = await readFile(file);
    res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
    res.end(body);
  } catch {
    res.writeHead(200, { "content-type": "text/html" });
    res.end(index);
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--disable-gpu"] });

const runs = { home: [], reference: [] };
// Alternating, so that a busy moment of the machine weighs on both.
for (let i = 0; i < RUNS; i++) {
  for (const [name, route] of [["home", "/"], ["reference", "/reference"]]) {
    const context = await browser.newContext();
    await context.route((url) => url.origin !== base, (r) => r.abort());
    const page = await context.newPage();
    await page.goto(base + route);
    const handle = await page.waitForFunction(
      () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime,
    );
    runs[name].push(await handle.jsonValue());
    await context.close();
  }
}
await browser.close();
server.close();

const home = stats(runs.home);
const ref = stats(runs.reference);
const result = { benchmark: "home-paint", runs: RUNS, home_fcp_ms: home, reference_fcp_ms: ref, ratio: home.median / ref.median };
const file = writeResult("home-paint", result);
console.log(`first contentful paint, median of ${RUNS}: home ${fmt(home.median, 0)} ms, same head without the app ${fmt(ref.median, 0)} ms`);
console.log(`ratio ${fmt(result.ratio, 2)}`);
console.log(`results: ${path.relative(root, file)}`);
