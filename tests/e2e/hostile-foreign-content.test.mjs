// Foreign content and the main window: no navigation, new window or
// target=_blank takes the window off our page; http and https addresses go to
// the desktop's opener (a stand-in here), everything else is dropped, and the
// log names only their origins.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { startOrva, hostileTable, sleep } from "./harness.mjs";

const bin = mkdtempSync(path.join(os.tmpdir(), "orva-foreign-e2e-"));
const record = path.join(bin, "opened.txt");
let app;
let server;
let serverHits = 0;
let foreign;

const opened = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
async function until(condition, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`${what} never came`);
    await sleep(50);
  }
}
const waitOpened = (url) => until(() => opened().includes(url), `${url} at the opener (opened: ${opened().join(", ")})`);
// How many lines of the program's output (its own log and the page's console) say `text`.
const linesSaying = (text) => app.log().split("\n").filter((l) => l.includes(text)).length;

// Everything the program wrote: the driver's copy of its output and its log files.
function programLog() {
  let text = app.log();
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith(".log")) text += readFileSync(p, "utf8");
    }
  };
  walk(app.home.home);
  return text;
}

before(async () => {
  writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${record}"\n`);
  chmodSync(path.join(bin, "xdg-open"), 0o755);
  server = http.createServer((req, res) => {
    serverHits++;
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>remote</title><p>remote</p>");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  foreign = `http://127.0.0.1:${server.address().port}`;
  // The console on standard output: WebKit refuses a file address before the program sees it, and says so there.
  app = await startOrva({ env: { PATH: `${bin}:${process.env.PATH}`, SHELL_CONSOLE_TO_STDOUT: "1" } });
});
after(async () => {
  await app?.close();
  server?.close();
  rmSync(bin, { recursive: true, force: true });
});

// The window is still on our page, with its bridge, and the marker set before the row survives.
async function stillOurs(a) {
  return a.run(`return location.origin === "app://localhost" && !!window.__SHELL__ && window.__mark === 1;`);
}

// Does `body` in the page, then waits for what shows the window is past it: `url` at the opener, the
// clicked handler's end (window.open answers at once), or the line `refusal` in the program's output.
const row = (name, body, { url, opens = true, expect = url, click = false, refusal } = {}) => ({
  name,
  run: async (a) => {
    await a.exec(`window.__mark = 1; window.__clicked = false;`);
    const refusedBefore = refusal ? linesSaying(refusal) : 0;
    await a.exec(body, url);
    if (click) {
      userClick();
      await until(async () => (await a.run(`return window.__clicked;`)).ok === true, `the click on ${name}`);
    }
    if (opens) await waitOpened(expect);
    if (refusal) await until(() => linesSaying(refusal) > refusedBefore, `"${refusal}"`);
    const ours = await a.run(`return location.origin === "app://localhost";`);
    // The navigation itself was refused: it counts as refused cleanly once the window is seen unmoved.
    return { err: "kept on our page", ours: ours.ok, still: (await stillOurs(a)).ok };
  },
  check: (o) => assert.deepEqual([o.ours, o.still], [true, true], JSON.stringify(o)),
});

// A real pointer click on the whole-window button `onClick` puts there: pop-ups need a user gesture.
const onClick = (code) => `
  const b = document.createElement("button");
  b.style = "position:fixed;inset:0;z-index:99999;width:100vw;height:100vh";
  b.onclick = () => { b.remove(); ${code}; window.__clicked = true; };
  document.body.appendChild(b);`;
function userClick() {
  execFileSync("xdotool", ["mousemove", "400", "400", "click", "1"]);
}

test("foreign navigations leave the window on our page", async () => {
  const link = (attrs) => `
    const el = document.createElement("a");
    Object.assign(el, ${JSON.stringify(attrs)});
    el.textContent = "go";
    document.body.appendChild(el);
    el.click();
    el.remove();`;
  const rows = [
    row("plain link click", link({ href: "https://example.org/plain" }), { url: "https://example.org/plain" }),
    row("location assignment", `location = arguments[0];`, { url: "https://example.org/reset?token=s3cr3t-e2e" }),
    row("location.replace", `location.replace(arguments[0]);`, { url: "http://example.org/replace" }),
    row("window.open on a click", onClick(`window.open("https://example.org/popup");`), { url: "https://example.org/popup", click: true }),
    row("window.open into a named window", onClick(`window.open("https://example.org/named", "side", "width=200");`),
      { url: "https://example.org/named", click: true }),
    row("window.open without a gesture", `window.open("https://example.org/no-gesture");`, { opens: false }),
    row("target=_blank link", link({ href: "https://example.org/blank", target: "_blank" }), { url: "https://example.org/blank" }),
    row("form submission", `
      const f = document.createElement("form");
      f.action = arguments[0]; f.method = "get";
      document.body.appendChild(f); f.submit(); f.remove();`, { url: "https://example.org/form", expect: "https://example.org/form?" }),
    row("meta refresh", `
      const m = document.createElement("meta");
      m.httpEquiv = "refresh"; m.content = "0;url=" + arguments[0];
      document.head.appendChild(m);`, { url: "https://example.org/refresh" }),
    row("loopback server", `location.href = arguments[0];`, { url: `${foreign}/page` }),
    row("file address", `location.href = "file:///etc/passwd";`,
      { opens: false, refusal: "Not allowed to load local resource: file:///etc/passwd" }),
    row("data document", `location.href = "data:text/html,<title>data</title>";`,
      { opens: false, refusal: "navigation to data: refused" }),
    row("window.open of a file on a click", onClick(`window.open("file:///etc/passwd");`), { opens: false, click: true }),
    row("custom scheme", `location.href = "ftp://example.org/x";`,
      { opens: false, refusal: "navigation to ftp://example.org refused" }),
    row("iframe of a foreign origin", `
      const f = document.createElement("iframe");
      f.src = arguments[0]; document.body.appendChild(f);`, { url: `${foreign}/frame` }),
    row("top navigation from an iframe", `
      const f = document.createElement("iframe");
      f.srcdoc = "<script>top.location = 'https://example.org/from-frame'<\/script>";
      document.body.appendChild(f);`, { url: "https://example.org/from-frame" }),
  ];
  const tally = await hostileTable("foreign content", app, rows);
  assert.deepEqual(tally.wrong, []);
  assert.equal(tally.crashed + tally.hung, 0);
  // Nothing of the foreign server ever loaded into the window.
  assert.equal(serverHits, 0);
  // Only what the opener may open reached it.
  assert.ok(!opened().some((u) => /^(file|data|ftp):/.test(u)), opened().join(", "));
  assert.equal(opened().filter((u) => u === "https://example.org/plain").length, 1, "opened once");
  const log = programLog();
  assert.match(log, /navigation to https:\/\/example\.org handed to the opener/);
  assert.doesNotMatch(log, /s3cr3t-e2e/);
});

test("our own pages still navigate inside the window", async () => {
  // A route of the page's own, so the route table keeps the address as it is.
  await app.exec(`location.href = "app://localhost/talk?again=1";`);
  await app.waitFor(
    `return location.pathname === "/talk" && location.search === "?again=1" && document.readyState === "complete" && !!window.__SHELL__;`,
  );
});
