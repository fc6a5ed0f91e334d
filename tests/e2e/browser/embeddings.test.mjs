// The embeddings worker in a real browser (Debian's chromium): our own build of
// the worker and the ONNX runtime, the tiny test model from a local hub stand-in.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { hubModule, startEmbeddingsPage } from "./embeddings/serve.mjs";

const { tinyEmbedding, HIDDEN } = await hubModule();
let env, hub, browser, base;

before(async () => {
  env = await startEmbeddingsPage();
  ({ hub, browser, base } = env);
});

after(async () => {
  await env?.close();
});

// A fresh browser profile (its own cache) with the page loaded; every request it makes is kept.
async function openPage() {
  const context = await browser.newContext();
  const requested = [];
  context.on("request", (r) => requested.push(r.url()));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${base}/`);
  await page.waitForFunction(() => "__embeddings" in window);
  return { context, page, requested, errors };
}

const norm = (v) => Math.hypot(...v);

test("the worker loads the model from the hub, reports ready, and embeds into 384 normalised numbers", async () => {
  const { context, page, requested, errors } = await openPage();
  await page.evaluate(() => window.__embeddings.start());
  const [first, second] = await page.evaluate(() =>
    Promise.all([window.__embeddings.embedText("Hello world"), window.__embeddings.embedText("my sister is Mia")]),
  );
  assert.equal(first.length, HIDDEN);
  assert.ok(Math.abs(norm(first) - 1) < 1e-5);
  const expected = tinyEmbedding("Hello world");
  assert.ok(first.every((x, i) => Math.abs(x - expected[i]) < 1e-5), "mean-pooled, normalised vector of the text");
  const expectedSecond = tinyEmbedding("my sister is Mia");
  assert.ok(second.every((x, i) => Math.abs(x - expectedSecond[i]) < 1e-5), "each reply matched to its request");
  const messages = await page.evaluate(() => window.__embeddings.messages.map((m) => m.type));
  assert.ok(messages.includes("ready"));
  assert.ok(messages.indexOf("ready") < messages.indexOf("embedding"));
  // The runtime and the worker come from our own origin, the model from the hub: nothing else.
  const origins = new Set(requested.map((u) => new URL(u).origin));
  assert.deepEqual([...origins].sort(), [base, new URL(hub.url).origin].sort());
  assert.ok(requested.some((u) => u.startsWith(base) && u.endsWith(".wasm")));
  assert.deepEqual(errors, []);
  await context.close();
});

test("a request made before the model is ready waits for it", async () => {
  const release = hub.hold();
  const { context, page } = await openPage();
  const seen = hub.requests.length;
  await page.evaluate(() => {
    window.__embeddings.start();
    window.__result = window.__embeddings.embedText("what did i say about the cat");
  });
  await waitFor(() => hub.requests.length > seen);
  const early = await page.evaluate(() => window.__embeddings.messages.map((m) => m.type));
  assert.deepEqual(early.filter((t) => t !== "progress"), []);
  release();
  const vector = await page.evaluate(() => window.__result);
  const expected = tinyEmbedding("what did i say about the cat");
  assert.equal(vector.length, HIDDEN);
  assert.ok(vector.every((x, i) => Math.abs(x - expected[i]) < 1e-5));
  await context.close();
});

test("with the hub down, waiting and later requests resolve with an empty list", async () => {
  hub.down = true;
  try {
    const { context, page } = await openPage();
    const waiting = await page.evaluate(() => {
      window.__embeddings.start();
      return Promise.all([window.__embeddings.embedText("hello"), window.__embeddings.embedText("world")]);
    });
    assert.deepEqual(waiting, [[], []]);
    const later = await page.evaluate(async () => {
      const started = performance.now();
      const v = await window.__embeddings.embedText("hello again");
      return { v, ms: performance.now() - started, types: window.__embeddings.messages.map((m) => m.type) };
    });
    assert.deepEqual(later.v, []);
    assert.ok(later.types.includes("error"));
    assert.ok(!later.types.includes("embedding"), "nothing was sent to a worker that failed");
    await context.close();
  } finally {
    hub.down = false;
  }
});

async function waitFor(check, ms = 10_000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error("condition not reached in time");
    await new Promise((r) => setTimeout(r, 10));
  }
}
