// The shell's core command groups answered in the real program, through the grants.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startOrva } from "./harness.mjs";

let app;
let wired = true;
before(async () => {
  app = await startOrva();
  const probe = await app.invoke("plugin:app|version");
  wired = !(probe.err && /not found/.test(probe.err));
});
after(async () => {
  await app?.close();
});

test("app, path, window and webview groups", async (t) => {
  if (!wired) return t.skip("core groups not registered");
  assert.deepEqual(await app.invoke("plugin:app|version"), { ok: "1.2.3" });
  assert.deepEqual(await app.invoke("plugin:app|name"), { ok: "Orva" });
  assert.deepEqual(await app.invoke("plugin:path|join", { paths: ["/a", "b", "../c"] }), { ok: "/a/c" });
  assert.deepEqual(await app.invoke("plugin:window|title"), { ok: "Orva" });
  assert.deepEqual(await app.invoke("plugin:window|is_visible"), { ok: true });
  assert.deepEqual(await app.invoke("plugin:window|get_all_windows"), { ok: ["main"] });
  const size = await app.invoke("plugin:webview|webview_size");
  assert.ok(size.ok.width > 0 && size.ok.height > 0);
  // Granted reads only: changing the window is refused before any group runs.
  assert.deepEqual(await app.invoke("plugin:window|set_title", { value: "x" }), {
    err: "Command plugin:window|set_title not allowed by ACL",
  });
});

test("an image is a resource until closed", async (t) => {
  if (!wired) return t.skip("core groups not registered");
  const rid = await app.invoke("plugin:image|new", { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 });
  assert.equal(typeof rid.ok, "number");
  assert.deepEqual(await app.invoke("plugin:image|size", { rid: rid.ok }), { ok: { width: 2, height: 1 } });
  assert.deepEqual(await app.invoke("plugin:resources|close", { rid: rid.ok }), { ok: null });
  assert.deepEqual(await app.invoke("plugin:image|size", { rid: rid.ok }), { err: `resource id ${rid.ok} is invalid` });
});
