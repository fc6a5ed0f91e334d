// The embeddings worker inside the real program's web view: a test build of the
// program that embeds the embeddings test page (our worker and ONNX runtime,
// served by the app:// scheme) instead of the site, with the tiny test model
// from a loopback hub stand-in (tests/e2e/support/page-program.mjs builds it).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { buildEmbeddingsPage, hubModule } from "./browser/embeddings/serve.mjs";
import { buildProgramWithPage } from "./support/page-program.mjs";

const { startModelHub, tinyEmbedding, HIDDEN } = await hubModule();

let hub, startOrva, freshHome;

before(async () => {
  hub = await startModelHub();
  process.env.ORVA_BIN = await buildProgramWithPage((dist) => buildEmbeddingsPage(dist, hub.url));
  ({ startOrva, freshHome } = await import("./harness.mjs"));
});

after(async () => {
  await hub?.close();
});

const modelFetches = () => hub.requests.filter((p) => p.endsWith(".onnx")).length;

test("the worker runs in the program from app://localhost, embeds, and a later start loads the model from the cache", async () => {
  const home = freshHome();
  try {
    let app = await startOrva({ home: { ...home, remove: () => {} } });
    try {
      const r = await app.run(`
        const e = window.__embeddings; e.start();
        const v = await e.embedText("Hello world");
        return { origin: location.origin, secure: isSecureContext, v, types: e.messages.map((m) => m.type),
                 caches: await caches.keys() };`);
      assert.equal(r.err, undefined);
      assert.equal(r.ok.origin, "app://localhost");
      assert.equal(r.ok.secure, true);
      assert.equal(r.ok.v.length, HIDDEN);
      const expected = tinyEmbedding("Hello world");
      assert.ok(r.ok.v.every((x, i) => Math.abs(x - expected[i]) < 1e-5));
      assert.deepEqual(r.ok.types.filter((t) => t !== "progress")[0], "ready");
      assert.ok(r.ok.caches.length > 0, "the library's browser cache is available");
    } finally {
      await app.close();
    }
    const fetched = modelFetches();
    assert.ok(fetched > 0);
    app = await startOrva({ home: { ...home, remove: () => {} } });
    try {
      const r = await app.run(`window.__embeddings.start(); return (await window.__embeddings.embedText("my sister is Mia")).length;`);
      assert.equal(r.ok, HIDDEN);
      assert.equal(modelFetches(), fetched, "the model came from the cache");
    } finally {
      await app.close();
    }
  } finally {
    home.remove();
  }
});

test("with the hub down, the program's page gets empty lists at once", async () => {
  hub.down = true;
  const app = await startOrva();
  try {
    const r = await app.run(`
      const e = window.__embeddings; e.start();
      const waiting = await Promise.all([e.embedText("hello"), e.embedText("world")]);
      const later = await e.embedText("again");
      return { waiting, later };`);
    assert.deepEqual(r.ok.waiting, [[], []]);
    assert.deepEqual(r.ok.later, []);
    // The page's own listener runs first; the recording one sees the same messages just after.
    const types = await app.run(`return window.__embeddings.messages.map((m) => m.type).filter((t) => t !== "progress");`);
    assert.deepEqual(types.ok, ["error"]);
  } finally {
    await app.close();
    hub.down = false;
  }
});
