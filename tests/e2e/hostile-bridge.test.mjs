// Hostile calls through the bridge of the real program: wrong kinds, nulls, deep
// nesting, huge ids, unknown and malformed commands and raw messages. Every row
// must be answered (most refused in words) and leave the program answering.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startOrva, hostileTable } from "./harness.mjs";

let app;
before(async () => {
  app = await startOrva();
});
after(async () => {
  await app?.close();
});

const invoke = (cmd, args) => (a) => a.invoke(cmd, args);
// A message text posted straight to the handler, key or not: [0, v] -> {ok}, [1, e] -> {err}.
const raw = (text) => (a) =>
  a.run(
    `const h = window.webkit.messageHandlers.shell_ipc;
     const reply = JSON.parse(await h.postMessage(a[0]));
     if (reply[0] === 0) return { ok: reply[1] };
     throw reply[1];`,
    text,
  ).then((r) => (r.ok !== undefined ? r.ok : { err: r.err }));
// Arguments built in the page (nesting a driver cannot carry).
const built = (cmd, expr) => (a) =>
  a.run(`const args = (() => { ${expr} })(); return await window.__SHELL__.invoke(a[0], args);`, cmd);
const nest = (depth) => `let v = 1; for (let i = 0; i < ${depth}; i++) v = [v]; return v;`;

const refusedWith = (pattern) => (o) => {
  assert.ok(o && o.err !== undefined, `expected a refusal, got ${JSON.stringify(o)}`);
  assert.match(String(o.err), pattern);
};
const answered = (o) => assert.ok(o && o.ok !== undefined, `expected an answer, got ${JSON.stringify(o)}`);

const rows = [
  // Wrong kinds and nulls.
  { name: "unlisten eventId as text", run: invoke("plugin:event|unlisten", { event: "e", eventId: "7" }),
    check: refusedWith(/^invalid args `eventId` for command `unlisten`: invalid type: string "7", expected u64$/) },
  { name: "unlisten eventId null", run: invoke("plugin:event|unlisten", { event: "e", eventId: null }),
    check: refusedWith(/invalid type: null, expected u64/) },
  { name: "listen target kind a number", run: invoke("plugin:event|listen", { event: "e", handler: 1, target: { kind: 5 } }),
    check: refusedWith(/^invalid args `target` for command `listen`: /) },
  { name: "listen AnyLabel label a number",
    run: invoke("plugin:event|listen", { event: "e", handler: 1, target: { kind: "AnyLabel", label: 5 } }),
    check: refusedWith(/^invalid args `target` for command `listen`: /) },
  { name: "listen handler an object", run: invoke("plugin:event|listen", { event: "e", handler: {} }),
    check: refusedWith(/^invalid args `handler` for command `listen`: invalid type: map, expected u64$/) },
  { name: "listen event null", run: invoke("plugin:event|listen", { event: null, handler: 1 }),
    check: refusedWith(/^invalid args `event` for command `listen`: invalid type: null/) },
  { name: "emit_to target label a number", run: invoke("plugin:event|emit_to", { event: "e", target: { label: 5 } }),
    check: refusedWith(/^invalid args `target` for command `emit_to`: /) },
  { name: "emit_to target a list", run: invoke("plugin:event|emit_to", { event: "e", target: ["main"] }),
    check: refusedWith(/^invalid args `target` for command `emit_to`: invalid type: sequence/) },
  { name: "monitor_from_point x as text", run: invoke("plugin:window|monitor_from_point", { x: "1", y: 0 }),
    check: refusedWith(/^invalid args `x` for command `monitor_from_point`: invalid type: string "1", expected f64$/) },
  { name: "monitor_from_point y an object", run: invoke("plugin:window|monitor_from_point", { x: 1, y: {} }),
    check: refusedWith(/^invalid args `y` for command `monitor_from_point`: invalid type: map, expected f64$/) },
  { name: "monitor_from_point without arguments", run: invoke("plugin:window|monitor_from_point", {}),
    check: refusedWith(/missing required key x/) },
  { name: "window title with a numeric label", run: invoke("plugin:window|title", { label: 5 }),
    check: refusedWith(/^invalid args `label` for command `title`: invalid type: integer `5`, expected a string$/) },
  { name: "webview size with a label object", run: invoke("plugin:webview|webview_size", { label: { a: 1 } }),
    check: refusedWith(/^invalid args `label` for command `webview_size`: invalid type: map/) },
  { name: "resources close rid as text", run: invoke("plugin:resources|close", { rid: "1" }),
    check: refusedWith(/^invalid args `rid`/) },
  { name: "sql load db null", run: invoke("plugin:sql|load", { db: null }), check: refusedWith(/db/) },
  { name: "arguments as a list", run: invoke("plugin:app|version", [1, 2]), check: answered },
  // Huge ids.
  { name: "unlisten eventId past 64 bits", run: invoke("plugin:event|unlisten", { event: "e", eventId: 1e30 }),
    check: refusedWith(/invalid type: floating point/) },
  { name: "listen handler 2^64", run: invoke("plugin:event|listen", { event: "e", handler: 18446744073709551616 }),
    check: refusedWith(/^invalid args `handler`/) },
  { name: "unlisten the largest id", run: invoke("plugin:event|unlisten", { event: "e", eventId: Number.MAX_SAFE_INTEGER }),
    check: answered },
  { name: "resources close rid 2^53", run: invoke("plugin:resources|close", { rid: 2 ** 53 }),
    check: refusedWith(/^invalid args `rid`/) },
  // Deep nesting: refused whole at the decoder, wherever it would have gone.
  { name: "emit payload nested 300 deep", run: built("plugin:event|emit", `return { event: "e", payload: (() => { ${nest(300)} })() };`),
    check: refusedWith(/^invalid message$/) },
  { name: "emit payload nested 200 deep", run: built("plugin:event|emit", `return { event: "e", payload: (() => { ${nest(200)} })() };`),
    check: answered },
  { name: "sql values nested 5000 deep",
    run: built("plugin:sql|execute", `return { db: "sqlite:x.db", query: "SELECT ?", values: [(() => { ${nest(5000)} })()] };`),
    check: refusedWith(/^invalid message$/) },
  { name: "raw message nested 100000 deep", run: raw(`{"c":"plugin:app|version","a":{"x":${"[".repeat(100000)}${"]".repeat(100000)}}}`),
    check: refusedWith(/^invalid message$/) },
  { name: "raw message of objects nested 80000 deep", run: raw(`{"c":"x","a":${'{"a":'.repeat(80000)}1${"}".repeat(80000)}}`),
    check: refusedWith(/^invalid message$/) },
  // Unknown and malformed commands, raw messages without the key.
  { name: "unknown event command", run: invoke("plugin:event|nope", {}), check: refusedWith(/^Command plugin:event\|nope (not found|not allowed by ACL)$/) },
  { name: "plug-in name empty", run: invoke("plugin:|", {}), check: refusedWith(/^plugin  not found$/) },
  { name: "plug-in without a command", run: invoke("plugin:event", {}), check: refusedWith(/not found/) },
  { name: "empty command", run: invoke("", {}), check: refusedWith(/^Command  not found$/) },
  { name: "command of 100000 characters", run: invoke("x".repeat(100000), {}), check: refusedWith(/not found$/) },
  { name: "raw message without key", run: raw(`{"c":"plugin:app|version","a":{}}`),
    check: refusedWith(/^Command plugin:app\|version not allowed by ACL$/) },
  { name: "raw message with a wrong key", run: raw(`{"k":"0000","c":"get_focused_text","a":{}}`),
    check: refusedWith(/not allowed by ACL$/) },
  { name: "raw message command null", run: raw(`{"c":null,"a":{}}`), check: refusedWith(/^invalid message$/) },
  { name: "raw message not JSON", run: raw(`{"c":`), check: refusedWith(/^invalid message$/) },
  { name: "raw message a list", run: raw(`["plugin:app|version"]`), check: refusedWith(/^invalid message$/) },
  { name: "raw message lone surrogate", run: raw(`{"c":"\\ud800","a":{}}`), check: (o) => assert.ok(o.err !== undefined) },
  { name: "raw message not text",
    run: (a) => a.run(`return JSON.parse(await window.webkit.messageHandlers.shell_ipc.postMessage(42));`).then((r) => ({ err: r.ok?.[1] ?? r.err })),
    check: refusedWith(/invalid message/) },
  { name: "emit a lone surrogate payload", run: invoke("plugin:event|emit", { event: "e", payload: "\ud800" }),
    check: (o) => assert.ok(o.err !== undefined || o.ok === null) },
  { name: "emit a 4 MB payload", run: built("plugin:event|emit", `return { event: "e", payload: "x".repeat(4 << 20) };`), check: answered },
];

test("hostile bridge calls are answered and the program keeps answering", async () => {
  const tally = await hostileTable("bridge", app, rows);
  assert.deepEqual(tally.wrong, []);
  assert.equal(tally.crashed + tally.hung, 0);
});

// A channel made by a page ends with it: the next page numbers its callbacks from 1 again.
test("a channel of a page that reloaded no longer reaches the new page", async (t) => {
  // The page's own start takes callback numbers too, at its own pace: the second page
  // skips numbers in one go (nothing else runs meanwhile) until it holds the old one.
  const register = (keys, number) =>
    app.run(
      `window.__got = window.__got || [];
       const got = (m) => window.__got.push([id, m.message && m.message.shortcut]);
       let id = window.__SHELL__.transformCallback(got);
       while (a[1] && id < a[1]) id = window.__SHELL__.transformCallback(got);
       const r = await window.__SHELL__.invoke("plugin:global-shortcut|register", { shortcuts: [a[0]], handler: "__CHANNEL__:" + id });
       return id;`,
      keys,
      number,
    );
  const first = await register("Ctrl+Alt+J", 0);
  if (first.err && /not allowed|not found/.test(first.err)) return t.skip("global shortcuts not granted");
  assert.ok(first.ok, JSON.stringify(first));
  await app.exec(`location.reload();`);
  await app.waitFor(`return document.readyState === "complete" && !!window.__SHELL__ && !window.__got;`);
  const second = await register("Ctrl+Alt+L", first.ok);
  assert.equal(second.ok, first.ok, "the new page's first callback takes the old number");
  try {
    // Shortcuts are answered in order: once L has arrived, J would have too.
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+alt+j"]);
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+alt+l"]);
    await app.waitFor(`return window.__got.some(([, s]) => s === "Ctrl+Alt+L");`);
    const got = await app.exec(`return window.__got;`);
    assert.deepEqual(got.map(([, s]) => s).filter((s) => s === "Ctrl+Alt+J"), []);
  } finally {
    await app.invoke("plugin:global-shortcut|unregister_all", {});
  }
});
