// Bounds of what a page can ask of the real program: each row is refused with its text or
// answered within its bound, and the program answers the next call. Also: a reload while
// answers are on their way, and the program's own open_url. (Capture permission is checked
// in a real web view by the shell's own test: under WebDriver, WebKit grants capture itself.)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startOrva } from "./harness.mjs";
import { runHostileTable } from "./hostile-table.mjs";
import { png } from "./support/png.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "hostile-bounds-"));
const record = path.join(dir, "opened.txt");
let app;

const call = (cmd, args) => (a) => a.invoke(cmd, args);
const opened = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);

// A small file that claims a huge picture: rows of zeros compress to almost nothing.
const pngHeader = (width, height) => png(width, height, { channels: 3, fill: 0, rows: Math.min(height, 1000), end: false });

before(async () => {
  // Stands in for the desktop's opener: writes each argument it gets on a line.
  mkdirSync(path.join(dir, "bin"));
  writeFileSync(path.join(dir, "bin", "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${record}"\n`);
  chmodSync(path.join(dir, "bin", "xdg-open"), 0o755);
  app = await startOrva({ env: { PATH: `${path.join(dir, "bin")}:${process.env.PATH}` } });
});
after(async () => {
  await app?.close();
  rmSync(dir, { recursive: true, force: true });
});

test("bounds: images, notification batches and page coordinates", async (t) => {
  const notifications = (n) => Array.from({ length: n }, (_, i) => ({ title: `n${i}`, body: "" }));
  const rows = [
    { name: "a PNG claiming 12000 x 12000", call: call("plugin:image|from_bytes", { bytes: [...pngHeader(12000, 12000)] }),
      expect: /^the image of 12000x12000 pixels has more than 25000000 pixels$/ },
    { name: "a PNG claiming 5001 x 5000", call: call("plugin:image|from_bytes", { bytes: [...pngHeader(5001, 5000)] }),
      expect: /^the image of 5001x5000 pixels has more than 25000000 pixels$/ },
    { name: "image bytes past 16 MiB",
      call: (a) => a.run(`return await window.__SHELL__.invoke("plugin:image|from_bytes", { bytes: new Array((16 << 20) + 1).fill(0) });`)
        .then((r) => (r.err !== undefined ? { err: r.err } : { ok: r.ok })),
      expect: /^invalid args `bytes` for command `from_bytes`: the image file of 16777217 bytes is larger than 16 MiB$/ },
    { name: "a batch of 21 notifications", call: call("plugin:notification|batch", { notifications: notifications(21) }),
      expect: /^a batch holds at most 20 notifications, not 21$/ },
    { name: "a batch of 100000 notifications", call: call("plugin:notification|batch", { notifications: notifications(100000) }),
      expect: /^a batch holds at most 20 notifications, not 100000$/ },
    { name: "monitor_from_point at 1e300", call: call("plugin:window|monitor_from_point", { x: 1e300, y: -1e300 }),
      expect: (a) => assert.ok(!("err" in a), a.err) },
    { name: "monitor_from_point at -1.7e308", call: call("plugin:window|monitor_from_point", { x: -1.7e308, y: 1.7e308 }),
      expect: (a) => assert.ok(!("err" in a), a.err) },
  ];
  await runHostileTable(t, app, rows);
});

test("the program's open_url opens only http, https and mailto addresses", async (t) => {
  const refused = /^open_url opens only http, https and mailto addresses$/;
  const before = opened().length;
  const rows = [
    ...["file:///etc/passwd", "/etc/passwd", "/usr/share/applications/org.gnome.Terminal.desktop", "x.desktop", "--help",
      "orva://auth/callback?token=x", "javascript:alert(1)", "ftp://example.org/", "smb://host/share", "tel:123", ""]
      .map((url) => ({ name: `open_url ${JSON.stringify(url)}`, call: call("open_url", { url }), expect: refused })),
    { name: "open_url https", call: call("open_url", { url: "https://example.org/a?b=c" }), expect: "ok" },
    { name: "open_url mailto", call: call("open_url", { url: "mailto:me@example.org" }), expect: "ok" },
    { name: "open_url url a number", call: call("open_url", { url: 5 }), expect: /^invalid args `url` for command `open_url`/ },
  ];
  await runHostileTable(t, app, rows);
  const expected = ["https://example.org/a?b=c", "mailto:me@example.org"];
  const lines = () => opened().slice(before);
  for (let i = 0; i < 200 && lines().length < expected.length; i++) await new Promise((r) => setTimeout(r, 25));
  assert.deepEqual(lines().sort(), expected.sort());
});

// A reload while a batch's late answers are on their way: the new page numbers its callbacks
// from 1 again, and none of the old page's answers may reach it under a reused number.
test("after a reload nothing of the old page's answers reaches the new one", async () => {
  const db = "sqlite:reload.db";
  // Statements that take a while each, so their answers come after the batch's reply.
  const slow = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3000000) SELECT max(x) AS m FROM c";
  const started = await app.run(
    `await window.__SHELL__.invoke("plugin:sql|load", { db: a[0] });
     const first = window.__SHELL__.transformCallback(() => {});
     const calls = [window.__SHELL__.invoke("plugin:app|version")];
     for (let i = 0; i < 4; i++) calls.push(window.__SHELL__.invoke("plugin:sql|select", { db: a[0], query: a[1], values: [] }));
     // The batch's callback is the next number; a quick answer rides in the reply.
     await calls[0];
     return first + 1;`,
    db,
    slow,
  );
  assert.ok(started.ok, started.err);
  const late = started.ok;
  await app.exec(`location.reload();`);
  await app.waitFor(`return document.readyState === "complete" && !!window.__SHELL__;`);
  const r = await app.run(
    `window.__got = [];
     let id = 0;
     while (id < a[0] + 8) id = window.__SHELL__.transformCallback((v) => window.__got.push([id, v]));
     await window.__SHELL__.invoke("plugin:sql|load", { db: a[1] });
     // The connection runs its calls in order: this answers after every old statement has.
     const after = await window.__SHELL__.invoke("plugin:sql|select", { db: a[1], query: "SELECT 1 AS one", values: [] });
     // A flush of the page's queue more, for anything queued when they answered.
     await window.__SHELL__.invoke("plugin:app|version");
     await new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
     return { after, got: window.__got };`,
    late,
    db,
  );
  assert.ok(r.ok, r.err);
  assert.deepEqual(r.ok.after, [{ one: 1 }]);
  assert.deepEqual(r.ok.got, [], "the new page was called with the old page's answers");
});
