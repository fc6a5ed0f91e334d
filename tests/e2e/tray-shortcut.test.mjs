// Tray, notifications, Alt+Space, menu keys and the clipboard, seen from the
// desktop's side: a stand-in tray host and notification server on the session
// bus, key presses and clipboard owners on the X display.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { ORVA_BIN, startOrva, recordEvent, seen, sleep, freshHome, stopChild } from "./harness.mjs";
import { ensureWindowManager, mainWindowIds, minimize, startFake, until, xdotool } from "./support/desktop.mjs";

const emitFromPage = (app, event, payload) => app.invoke("plugin:event|emit", { event, payload });

// Listens once per event for the whole run; later calls only empty the record.
const listening = new Set();
async function track(event) {
  if (listening.has(event)) {
    await app.exec(`window.__seen[arguments[0]].length = 0;`, event);
    return;
  }
  listening.add(event);
  await recordEvent(app, event);
}

// Every key of a grabbed shortcut is handled in turn on the shortcut thread, and what it sends reaches the
// page in that order: once a page-registered combination's release has arrived, everything the keys
// before it caused has arrived too.
let barrierKeys = 0;
async function shortcutBarrier() {
  if (barrierKeys === 0) {
    const r = await app.run(`
      window.__barrier = [];
      const id = window.__SHELL__.transformCallback((m) => window.__barrier.push(m));
      return await window.__SHELL__.invoke("plugin:global-shortcut|register", { shortcuts: ["Ctrl+Alt+B"], handler: "__CHANNEL__:" + id });`);
    assert.ok(!r.err, r.err);
  }
  barrierKeys += 2;
  xdotool("key", "ctrl+alt+b");
  await app.waitFor(`return window.__barrier.length === ${barrierKeys};`);
}

// Brings main back after a test that left it hidden (through the tray's own item).
async function ensureShown() {
  if (mainWindowIds().length > 0) return;
  await watcher.ask("click Open Orva");
  await until(() => mainWindowIds().length > 0, "window main shown again");
}

async function trayState(watcher) {
  const props = await watcher.ask("props");
  const menu = await watcher.ask("menu");
  return { title: props.Title, labels: menu.items.map((i) => (i.type === "separator" ? "-" : i.label)) };
}

let watcher, notifications, app, wm;
const xclips = [];

// Owns the clipboard with `text` until one program has read it; resolves then, so the monitor's pass over
// this text is known to have happened.
function setClipboard(text) {
  const child = spawn("xclip", ["-quiet", "-loops", "1", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  child.stdin.end(text);
  xclips.push(child);
  return new Promise((resolve) => child.once("exit", resolve));
}

before(async () => {
  wm = await ensureWindowManager();
  watcher = startFake("watcher");
  notifications = startFake("notifications");
  await watcher.next((l) => l.event === "ready");
  await notifications.next((l) => l.event === "ready");
  app = await startOrva();
  await watcher.next((l) => l.event === "registered");
});

after(async () => {
  await app?.close();
  watcher?.stop();
  notifications?.stop();
  for (const c of xclips) c.kill();
  wm?.kill();
});

test("the tray icon shows the wordmark, the tooltip Orva and the five-entry menu", async () => {
  const props = await watcher.ask("props");
  assert.equal(props.Id, "orva-tray");
  assert.equal(props.Title, "Orva");
  assert.equal(props.Status, "Active");
  // A full path to the picture: the indicator then needs no icon-theme search.
  assert.equal(props.IconThemePath, "");
  const png = props.IconName;
  assert.ok(path.isAbsolute(png) && existsSync(png), png);
  const bytes = readFileSync(png);
  assert.equal(bytes.readUInt32BE(16), 77, "width");
  assert.equal(bytes.readUInt32BE(20), 70, "height");

  const menu = await watcher.ask("menu");
  assert.deepEqual(
    menu.items.map((i) => [i.type, i.label, i.enabled]),
    [
      ["standard", "Open Orva", true],
      ["separator", "", true],
      ["standard", "Start Listening", true],
      ["separator", "", true],
      ["standard", "Quit Orva", true],
    ],
  );
});

test("voice states from the page set the tray tooltip and the listen label", async () => {
  const cases = [
    ["listening", "Orva \u2014 listening", "Stop Listening"],
    ["thinking", "Orva \u2014 thinking", "Start Listening"],
    ["listening", "Orva \u2014 listening", "Stop Listening"],
    ["speaking", "Orva \u2014 speaking", "Start Listening"],
    ["listening", "Orva \u2014 listening", "Stop Listening"],
    ["Listening", "Orva", "Start Listening"],
    ["listening", "Orva \u2014 listening", "Stop Listening"],
    ["paused", "Orva", "Start Listening"],
    ["listening", "Orva \u2014 listening", "Stop Listening"],
    ["idle", "Orva", "Start Listening"],
  ];
  // The talk screen publishes its own state when it mounts ("idle"); each word is sent again until the
  // tray shows it, so a late word of the page's own does not leave the tray on another state.
  await app.waitFor(`return !!document.querySelector('[data-screen="talk"]');`, 30000);
  for (const [word, title, label] of cases) {
    await until(async () => {
      const r = await emitFromPage(app, "orva://voice-state", word);
      assert.ok(!r.err, r.err);
      const s = await trayState(watcher);
      return s.title === title && s.labels[2] === label;
    }, `tray for "${word}"`);
  }
  const s = await trayState(watcher);
  assert.deepEqual(s.labels, ["Open Orva", "-", "Start Listening", "-", "Quit Orva"]);
});

test("tray items: Open Orva brings main forward silently, Start Listening also toggles", async () => {
  await ensureShown();
  await track("orva://toggle");
  await minimize();
  await watcher.ask("click Open Orva");
  await until(() => mainWindowIds().length > 0, "window main shown by Open Orva");

  // Both items are handled in turn on the same thread, so a toggle from Open Orva would reach the page
  // before the one from Start Listening.
  await minimize();
  await watcher.ask("click Start Listening");
  await until(() => mainWindowIds().length > 0, "window main shown by Start Listening");
  await app.waitFor(`return (window.__seen["orva://toggle"] || []).length >= 1;`);
  const toggles = await seen(app, "orva://toggle");
  assert.equal(toggles.length, 1, "Open Orva emits nothing");
  assert.equal(toggles[0].payload, null);
});

test("a reply notifies only while main is hidden, one notification per reply, text as written", async () => {
  await ensureShown();
  const before = notifications.lines.length;
  // Listeners start in the order of their events, so the reply seen while visible is decided long before the
  // last one below is notified; the full list at the end shows it was not notified.
  await emitFromPage(app, "orva://response", "seen while visible");

  await minimize();
  const reply = 'He said "hi" \\ then\nleft';
  await emitFromPage(app, "orva://response", reply);
  await emitFromPage(app, "orva://response", "second reply");
  const first = await notifications.next((l) => l.event === "notify", before);
  assert.equal(first.summary, "Orva");
  assert.equal(first.body, reply);
  await notifications.next((l) => l.event === "notify" && l.body === "second reply", before);
  // A later reply as a barrier: a repeated notification would have come before it.
  await emitFromPage(app, "orva://response", "last reply");
  await notifications.next((l) => l.event === "notify" && l.body === "last reply", before);
  assert.deepEqual(
    notifications.lines.slice(before).filter((l) => l.event === "notify").map((l) => l.body).sort(),
    [reply, "last reply", "second reply"].sort(),
  );
});

test("Alt+Space toggles from anywhere: shows a hidden main first, leaves a visible one alone", async () => {
  await ensureShown();
  await track("orva://toggle");
  await minimize();
  xdotool("key", "alt+space");
  await until(() => mainWindowIds().length > 0, "window main shown by Alt+Space");
  await app.waitFor(`return (window.__seen["orva://toggle"] || []).length === 1;`);

  xdotool("key", "alt+space");
  await app.waitFor(`return (window.__seen["orva://toggle"] || []).length >= 2;`);
  await shortcutBarrier();
  // Press and release are one toggle each time.
  assert.equal((await seen(app, "orva://toggle")).length, 2);
});

test("app-ready from the page brings main forward", async () => {
  await ensureShown();
  await minimize();
  await emitFromPage(app, "app-ready", null);
  await until(() => mainWindowIds().length > 0, "window main shown by app-ready");
});

test("menu keys reach the page as routes to navigate to", async () => {
  await ensureShown();
  await track("orva://navigate");
  const [id] = mainWindowIds();
  xdotool("windowactivate", "--sync", id);
  const keys = [
    ["ctrl+1", "/talk"],
    ["ctrl+2", "/profile"],
    ["ctrl+3", "/account"],
    ["ctrl+shift+a", "/admin"],
  ];
  for (const [i, [key]] of keys.entries()) {
    xdotool("key", "--clearmodifiers", key);
    await app.waitFor(`return (window.__seen["orva://navigate"] || []).length === ${i + 1};`);
  }
  const routes = (await seen(app, "orva://navigate")).map((r) => r.payload);
  assert.deepEqual(routes, keys.map(([, route]) => route));
});

test("clipboard text reaches the page once per new text, never when empty", async () => {
  await track("orva://clipboard");
  const payloads = async () => (await seen(app, "orva://clipboard")).map((r) => r.payload);
  const steps = [
    ["  first text\n", ["  first text\n"]],
    ["  first text\n", ["  first text\n"]],
    ["", ["  first text\n"]],
    ["second", ["  first text\n", "second"]],
    ["  first text\n", ["  first text\n", "second", "  first text\n"]],
  ];
  // Each text is read once by the monitor before the next is set, and what the monitor sends reaches the page
  // in order: a text that arrives shows that nothing else came before it.
  for (const [text, expected] of [...steps, ["last", [...steps.at(-1)[1], "last"]]]) {
    await setClipboard(text);
    await until(async () => (await payloads()).length >= expected.length, `clipboard ${JSON.stringify(expected)}`);
  }
  assert.deepEqual(await payloads(), [...steps.at(-1)[1], "last"]);
});

test("the page's shortcut commands: Alt+Space is taken, its own combination reports press and release", async () => {
  assert.deepEqual(await app.invoke("plugin:global-shortcut|is_registered", { shortcut: "Alt+Space" }), { ok: true });
  const again = await app.invoke("plugin:global-shortcut|register", { shortcuts: ["Alt+Space"], handler: "__CHANNEL__:1" });
  assert.match(again.err, /Alt\+Space is already registered/);

  const r = await app.run(`
    window.__keys = [];
    const id = window.__SHELL__.transformCallback((m) => window.__keys.push(m));
    return await window.__SHELL__.invoke("plugin:global-shortcut|register", { shortcuts: ["Ctrl+Alt+K"], handler: "__CHANNEL__:" + id });`);
  assert.ok(!r.err, r.err);
  xdotool("key", "ctrl+alt+k");
  await app.waitFor(`return window.__keys.length === 2;`);
  const keys = await app.exec(`return window.__keys;`);
  assert.deepEqual(keys.map((k) => [k.message.shortcut, k.message.state]), [
    ["Ctrl+Alt+K", "Pressed"],
    ["Ctrl+Alt+K", "Released"],
  ]);
  assert.ok(!(await app.invoke("plugin:global-shortcut|unregister", { shortcuts: ["Ctrl+Alt+K"] })).err);
  assert.deepEqual(await app.invoke("plugin:global-shortcut|is_registered", { shortcut: "Ctrl+Alt+K" }), { ok: false });
});

test("Quit Orva ends the program at once with status 0", async () => {
  await app.close();
  app = undefined;
  const home = freshHome();
  const from = watcher.lines.length;
  const child = spawn(ORVA_BIN, [], { env: { ...process.env, ...home.env }, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (out += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  try {
    await watcher.next((l) => l.event === "registered", from);
    await watcher.ask("click Quit Orva");
    const r = await Promise.race([exited, sleep(5000).then(() => null)]);
    assert.ok(r, "the program ended");
    assert.equal(r.code, 0, out);
  } finally {
    await stopChild(child);
    home.remove();
  }
});

test("start-up ends when another program holds Alt+Space", async () => {
  const holder = startFake("grab-alt-space");
  const home = freshHome();
  try {
    await holder.next((l) => l.event === "ready");
    const r = await new Promise((resolve) => {
      const child = spawn(ORVA_BIN, [], { env: { ...process.env, ...home.env }, stdio: ["ignore", "pipe", "pipe"] });
      let out = "";
      child.stdout.on("data", (d) => (out += d));
      child.stderr.on("data", (d) => (out += d));
      const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
      child.on("exit", (code) => {
        clearTimeout(timer);
        resolve({ code, out });
      });
    });
    assert.notEqual(r.code, 0);
    assert.match(
      r.out,
      /Failed to setup app: error encountered during setup hook: failed to register the global shortcut Alt\+Space: Alt\+Space is already taken by another program/,
    );
  } finally {
    holder.stop();
    home.remove();
  }
});
