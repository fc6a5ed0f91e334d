import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startOrva, recordEvent, seen } from "./harness.mjs";

let app;
before(async () => {
  app = await startOrva();
});
after(async () => {
  await app?.close();
});

test("own commands: exact names, immediate and task answers, argument errors", async () => {
  assert.deepEqual(await app.invoke("get_focused_text"), { ok: "" });
  assert.deepEqual(await app.invoke("open_mic_settings"), { ok: null });
  assert.deepEqual(await app.invoke("get_focus_mode"), { ok: '{"active":false,"mode":"none"}' });
  assert.deepEqual(await app.invoke("request_mic_permission"), { ok: true });
  assert.deepEqual(await app.invoke("get_calendar_events", { days: 7, unknown: 1 }), { ok: "[]" });
  assert.deepEqual(await app.invoke("get_capture_status"), { ok: "idle" });
  for (const name of ["Open_url", "open_url ", "nope"])
    assert.deepEqual(await app.invoke(name, { url: "x" }), { err: `Command ${name} not found` });
  assert.deepEqual(await app.invoke("get_calendar_events", {}), {
    err: "invalid args `days` for command `get_calendar_events`: command get_calendar_events missing required key days",
  });
  const negative = await app.invoke("get_calendar_events", { days: -1 });
  assert.match(negative.err, /^invalid args `days` for command `get_calendar_events`: /);
  assert.deepEqual(await app.invoke("create_calendar_event", { title: "t", startMs: -5, endMs: 1, notes: "" }), {
    err: "Calendar write not implemented on this platform",
  });
});

test("calls made in one turn go together and each gets its own answer, late ones too", async () => {
  // One turn: immediate answers, refusals, SQL that answers at once and SQL that runs
  // queued (several statements, a long select), whose effects keep the order of the calls.
  const r = await app.run(`
    const s = window.__SHELL__, db = "sqlite:batch.db";
    await s.invoke("plugin:sql|load", { db });
    const long = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) SELECT sum(x) AS s FROM c";
    const calls = [
      s.invoke("get_capture_status"),
      s.invoke("nope"),
      s.invoke("plugin:sql|execute", { db, query: "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (0)" }),
      s.invoke("plugin:sql|select", { db, query: long }),
      ...Array.from({ length: 50 }, (_, i) => s.invoke("plugin:sql|execute", { db, query: "INSERT INTO t VALUES (?1)", values: [i + 1] })),
      s.invoke("plugin:sql|select", { db, query: "SELECT group_concat(n) AS g FROM t" }),
      s.invoke("plugin:passkeys|passkey_register", { options: {} }),
    ];
    const got = await Promise.allSettled(calls);
    return got.map((g) => (g.status === "fulfilled" ? { ok: g.value } : { err: g.reason }));`);
  assert.ok(r.ok, JSON.stringify(r));
  const got = r.ok;
  assert.equal(got.length, 56);
  assert.deepEqual(got[0], { ok: "idle" });
  assert.deepEqual(got[1], { err: "Command nope not found" });
  assert.deepEqual(got[2], { ok: [1, 1] });
  assert.deepEqual(got[3], { ok: [{ s: 45000150000 }] });
  for (let i = 1; i <= 50; i++) assert.deepEqual(got[3 + i], { ok: [1, i + 1] });
  assert.deepEqual(got[54], { ok: [{ g: Array.from({ length: 51 }, (_, i) => i).join(",") }] });
  assert.deepEqual(got[55], { err: "Command plugin:passkeys|passkey_register not allowed by ACL" });
});

test("read_text_file answers from the real file system", async () => {
  const file = path.join(app.home.home, "note.txt");
  writeFileSync(file, "€".repeat(8001));
  const r = await app.invoke("read_text_file", { path: file });
  assert.equal([...r.ok].length, 8000);
  const dir = await app.invoke("read_text_file", { path: app.home.home });
  assert.match(dir.err, /^Is a directory \(os error 21\)$/);
});

test("plug-in commands go through the grants of window main", async () => {
  assert.deepEqual(await app.invoke("plugin:passkeys|passkey_register", { options: {} }), {
    err: "Command plugin:passkeys|passkey_register not allowed by ACL",
  });
  assert.deepEqual(await app.invoke("plugin:contacts|search_contacts", { query: "a" }), {
    err: "Command plugin:contacts|search_contacts not allowed by ACL",
  });
  assert.deepEqual(await app.invoke("plugin:nosuch|thing"), { err: "plugin nosuch not found" });
  assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: null });
});

test("events both ways: page emit reaches a native listener, native emit reaches page listeners", async () => {
  await recordEvent(app, "test://pong");
  const emitted = await app.run(`return await window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping", payload: { n: 1, text: "a\\"b" } });`);
  assert.deepEqual(emitted, { ok: null });
  await app.waitFor(`return (window.__seen["test://pong"] || []).length === 1;`);
  const [record] = await seen(app, "test://pong");
  assert.equal(record.event, "test://pong");
  assert.equal(typeof record.id, "number");
  assert.deepEqual(record.payload, { n: 1, text: 'a"b' });

  // No payload arrives as null; a bad name is refused.
  await app.run(`await window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping" });`);
  await app.waitFor(`return window.__seen["test://pong"].length === 2;`);
  assert.equal((await seen(app, "test://pong"))[1].payload, null);
  const bad = await app.invoke("plugin:event|emit", { event: "bad name!" });
  assert.ok(bad.err);
});

test("a burst of native events reaches every listener in order, though one of them throws on each", async () => {
  const r = await app.run(`
    const got = [], n = 3000;
    const listen = (fn) => window.__SHELL__.invoke("plugin:event|listen",
      { event: "test://pong", target: { kind: "Any" }, handler: window.__SHELL__.transformCallback(fn) });
    const failing = await listen(() => { throw new Error("listener failed"); });
    const keeping = await listen((e) => got.push(e.payload));
    await window.__SHELL__.invoke("plugin:event|emit", { event: "test://burst", payload: n });
    for (let i = 0; i < 500 && got.length < n; i++) await new Promise((r) => setTimeout(r, 20));
    for (const eventId of [failing, keeping])
      await window.__SHELL__.invoke("plugin:event|unlisten", { event: "test://pong", eventId });
    return { count: got.length, inOrder: got.every((v, i) => v === i) };`);
  assert.deepEqual(r.ok, { count: 3000, inOrder: true });
});


test("page events sent far faster than their native listener echoes them all come back, in order", async () => {
  const r = await app.run(`
    const got = [], n = 20000;
    const eventId = await window.__SHELL__.invoke("plugin:event|listen",
      { event: "test://pong", target: { kind: "Any" }, handler: window.__SHELL__.transformCallback((e) => got.push(e.payload)) });
    const sent = [];
    for (let i = 0; i < n; i++) sent.push(window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping", payload: i }));
    const answers = await Promise.allSettled(sent);
    for (let i = 0; i < 1000 && got.length < n; i++) await new Promise((r) => setTimeout(r, 20));
    await window.__SHELL__.invoke("plugin:event|unlisten", { event: "test://pong", eventId });
    return { refused: answers.filter((a) => a.status !== "fulfilled").length, count: got.length, inOrder: got.every((v, i) => v === i) };`);
  assert.deepEqual(r.ok, { refused: 0, count: 20000, inOrder: true });
});
test("the page's bridge module: listenNative, emitNative and unlisten", async () => {
  const r = await app.run(`
    const got = [];
    const cb = window.__SHELL__.transformCallback((e) => got.push(e.payload));
    const id = await window.__SHELL__.invoke("plugin:event|listen", { event: "test://pong", target: { kind: "AnyLabel", label: "main" }, handler: cb });
    // A listener that stays: one event reaches all of a page's listeners in one script, so once it has "two",
    // the removed one would have had it too.
    const control = [];
    const controlCb = window.__SHELL__.transformCallback((e) => control.push(e.payload));
    await window.__SHELL__.invoke("plugin:event|listen", { event: "test://pong", target: { kind: "Any" }, handler: controlCb });
    window.__SHELL__.event.registerListener("test://pong", id, cb);
    await window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping", payload: "one" });
    for (let i = 0; i < 50 && got.length < 1; i++) await new Promise((r) => setTimeout(r, 20));
    window.__SHELL__.event.unregisterListener("test://pong", id);
    await window.__SHELL__.invoke("plugin:event|unlisten", { event: "test://pong", eventId: id });
    await window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping", payload: "two" });
    for (let i = 0; i < 250 && !control.includes("two"); i++) await new Promise((r) => setTimeout(r, 20));
    if (!control.includes("two")) return "the control listener never had two";
    return got;`);
  assert.deepEqual(r.ok, ["one"]);
});

test("a document without the bridge reaches no command", async () => {
  // Pages of other origins never load in the window (hostile-foreign-content); an empty
  // document does, with neither the bridge script nor its key.
  await app.exec(`location.href = "about:blank";`);
  await app.waitFor(`return location.href === "about:blank" && document.readyState === "complete";`);
  const r = await app.run(`
    if (window.__SHELL__) return "bridge present";
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell_ipc;
    if (!h) return "no handler";
    const reply = JSON.parse(await h.postMessage(JSON.stringify({ k: "guess", c: "get_focused_text", a: {} })));
    return reply;`);
  assert.notEqual(r.ok, "bridge present");
  if (Array.isArray(r.ok)) assert.deepEqual(r.ok, [1, "Command get_focused_text not allowed by ACL"]);
});

test("listeners of a page are gone once it reloads: a new page's callbacks get only their own events", async () => {
  await app.exec(`location.href = "app://localhost/index.html";`);
  await app.waitFor(`return location.protocol === "app:" && document.readyState === "complete" && !!window.__SHELL__;`);
  await app.run(`
    const cb = window.__SHELL__.transformCallback(() => {});
    await window.__SHELL__.invoke("plugin:event|listen", { event: "test://pong", target: { kind: "Any" }, handler: cb });`);
  // The old page says complete too until the reload replaces it: it carries a mark the new one lacks.
  await app.exec(`window.__beforeReload = true; location.reload();`);
  await app.waitFor(`return !window.__beforeReload && document.readyState === "complete" && !!window.__SHELL__;`);
  const r = await app.run(`
    const got = [];
    // The first callback of the new page gets the same number the old page's listener had.
    const cb = window.__SHELL__.transformCallback((e) => got.push(e.event));
    await window.__SHELL__.invoke("plugin:event|listen", { event: "test://other", target: { kind: "Any" }, handler: cb });
    // The new page's own pong listener is the barrier: the pong reaches every listener in one script.
    const pongs = [];
    const control = window.__SHELL__.transformCallback(() => pongs.push(1));
    await window.__SHELL__.invoke("plugin:event|listen", { event: "test://pong", target: { kind: "Any" }, handler: control });
    await window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping", payload: 1 });
    for (let i = 0; i < 250 && pongs.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
    if (pongs.length === 0) return "the control listener never had the pong";
    return got;`);
  assert.deepEqual(r.ok, []);
});
