// The turn in a real browser (Debian's chromium): the stand-in sends the talk
// stream one byte per network write, and the page's reader must get every
// event once and whole, multi-byte characters included; a typed turn then
// streams, is spoken through the stand-in's espeak-ng MP3s and ends listening.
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
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--autoplay-policy=no-user-gesture-required"];
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
});

after(async () => {
  await browser?.close();
  server?.close();
  await standIn?.close();
});

/** Runs a script body in a fresh page holding the bundle; its result and the page's errors. */
async function runInPage(body) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(base);
  await page.addScriptTag({ content: bundle });
  const r = await page.evaluate(`(async () => { ${body} })()`);
  await page.close();
  return { r, errors };
}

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
  standIn.main.talk = { lines: [...events, "data: [DONE]"], cut: "byte", chunkDelayMs: 1 };
  const { r, errors } = await runInPage(READ_REPLY);
  assert.equal(r.status, 200);
  assert.equal(r.type, "text/event-stream");
  assert.equal(r.outcome, "done");
  // How the browser groups the bytes into reads varies with load, so what "[DONE]" drops from its
  // own read is checked with chosen chunks in reply-stream.test.ts, not here.
  assert.deepEqual(r.events, events);
  assert.ok(r.pieces > 40, `the browser handed over ${r.pieces} pieces`);
  assert.deepEqual(errors, []);
});

// One typed turn over the real client, text path, speech queue and audio engine; the memory,
// the screen and the loop are small recorders here.
const TYPED_TURN = `return await talk.createTypedTurns().ask("hello there");`;

test("a typed turn streams, is spoken chunk by chunk and ends listening", async () => {
  standIn.reset();
  standIn.main.talk = { lines: [{ text: "[emotion:warm]Hello there. " }, { text: "How can I help?" }, "data: [DONE]"], cut: 7 };
  const { r, errors } = await runInPage(TYPED_TURN);
  assert.deepEqual(r.states, ["thinking", "speaking", "listening"]);
  assert.equal(r.shown, "Hello there. How can I help?");
  assert.deepEqual(r.history, [
    { role: "user", content: "hello there" },
    { role: "assistant", content: "Hello there. How can I help?" },
  ]);
  assert.deepEqual(r.stored, [["conversation-1", "hello there", "Hello there. How can I help?"]]);
  const spoken = standIn.main.calls("POST", "/tts-free").map((c) => c.json);
  assert.deepEqual(spoken.map((s) => s.text), ["Hello there.", "How can I help?"]);
  // Both chunks played to their end before the turn went back to listening.
  assert.ok(r.loud >= 10, `${r.loud} amplitude values while speaking`);
  assert.equal(r.lastLevel, 0);
  const ms = r.marks.ended - r.marks.asked;
  assert.ok(ms > 1500, `the turn took ${Math.round(ms)} ms`);
  assert.deepEqual(errors, []);
});
