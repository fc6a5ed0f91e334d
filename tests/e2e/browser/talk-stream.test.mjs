// The reply stream in a real browser (Debian's chromium): the stand-in sends
// the talk stream one byte per network write, and the page's reader must get
// every event once and whole, multi-byte characters included.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { pageBundle } from "../support/listening-bundle.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(root, "web");
const { chromium } = createRequire(path.join(web, "package.json"))("playwright-core");
const { startStandIn } = await import(path.join(web, "test-support/stand-in-server.mjs"));

let server, browser, base, standIn, bundle;

before(async () => {
  standIn = await startStandIn();
  bundle = (await pageBundle(standIn.main.url, "talk-entry.ts", "talk")) + "\nwindow.talk = talk;";
  server = http.createServer((_req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>talk</title>");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"];
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
});

after(async () => {
  await browser?.close();
  server?.close();
  await standIn?.close();
});

// Posts a talk request through the page's client and reads the reply with the page's reader,
// counting the pieces the browser handed over.
const READ_REPLY = `
  const response = await talk.apiFetch("/api/talk-free", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ messages: [{ role: "user", content: "hello" }] }),
  });
  let pieces = 0;
  const counted = response.body.pipeThrough(new TransformStream({
    transform(chunk, controller) { pieces++; controller.enqueue(chunk); },
  }));
  const events = [];
  const outcome = await talk.readReplyStream(counted, { onEvent: (e) => { events.push(e); } });
  return { status: response.status, type: response.headers.get("content-type"), outcome, events, pieces };
`;

test("a stream written one byte at a time reaches the page's reader as whole events", async () => {
  const events = [
    { text: "Grüße aus Oslo. " },
    { text: "日本語も 😀 大丈夫。" },
    { action: "open_url", url: "https://example.org/ä" },
    { profile_updates: [{ key: "city", value: "Zürich" }] },
  ];
  standIn.main.talk = { lines: [...events, "data: [DONE]", { text: "after done, in a later write" }], cut: "byte", chunkDelayMs: 1 };
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(base);
  await page.addScriptTag({ content: bundle });
  const r = await page.evaluate(`(async () => { ${READ_REPLY} })()`);
  await page.close();
  assert.equal(r.status, 200);
  assert.equal(r.type, "text/event-stream");
  assert.equal(r.outcome, "done");
  // "[DONE]" ends only the write it came in; one byte per write, the next line is read again.
  assert.deepEqual(r.events, [...events, { text: "after done, in a later write" }]);
  assert.ok(r.pieces > 40, `the browser handed over ${r.pieces} pieces`);
  assert.deepEqual(errors, []);
});
