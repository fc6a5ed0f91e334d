// Hostile calls from the page to the file readers, the opener, the image group and
// global shortcuts of the real program: each is refused cleanly or answered within
// its bounds, and the program stays alive and answering after every row.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startOrva } from "./harness.mjs";
import { runHostileTable } from "./hostile-table.mjs";
import { png } from "./support/png.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "hostile-fs-"));
const record = path.join(dir, "opened.txt");
const fifo = path.join(dir, "fifo");
const big = path.join(dir, "big.txt");
let app;

const opened = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
const call = (cmd, args) => (a) => a.invoke(cmd, args);

before(async () => {
  // Stands in for the desktop's opener: writes each argument it gets on a line.
  mkdirSync(path.join(dir, "bin"));
  writeFileSync(path.join(dir, "bin", "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${record}"\n`);
  chmodSync(path.join(dir, "bin", "xdg-open"), 0o755);
  execFileSync("mkfifo", [fifo]);
  writeFileSync(big, "");
  truncateSync(big, 64 * 1024 * 1024); // 64 MiB of NUL, a valid text
  for (let i = 0; i < 200; i++) writeFileSync(path.join(dir, `item-${i}.txt`), "x");
  app = await startOrva({ env: { PATH: `${path.join(dir, "bin")}:${process.env.PATH}` } });
});
after(async () => {
  await app?.close();
  rmSync(dir, { recursive: true, force: true });
});

test("file readers: the page's own wish names no file, and no read waits or grows without end", async (t) => {
  const forbidden = (p) => new RegExp(`^forbidden path: ${p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
  const rows = [
    { name: "fs read_file of an unpicked file", call: call("plugin:fs|read_file", { path: "/etc/passwd" }), expect: forbidden("/etc/passwd") },
    { name: "fs read_text_file of /dev/zero", call: call("plugin:fs|read_text_file", { path: "/dev/zero" }), expect: forbidden("/dev/zero") },
    { name: "fs read_file of a FIFO", call: call("plugin:fs|read_file", { path: fifo }), expect: forbidden(fifo) },
    { name: "fs path climbing out", call: call("plugin:fs|read_file", { path: "../../../../etc/shadow" }), expect: /^forbidden path/ },
    { name: "fs path with a NUL", call: call("plugin:fs|read_file", { path: "/etc/passwd\u0000.txt" }), expect: /^forbidden path/ },
    { name: "fs path of 100,000 characters", call: call("plugin:fs|read_file", { path: "a".repeat(100000) }), expect: /^forbidden path/ },
    { name: "fs path as a number", call: call("plugin:fs|read_file", { path: 5 }), expect: /^invalid args `path` for command `read_file`/ },
    { name: "fs path missing", call: call("plugin:fs|read_file", {}), expect: /missing required key path/ },
    { name: "read_text_file of /dev/zero", call: call("read_text_file", { path: "/dev/zero" }), expect: /^not a regular file$/ },
    { name: "read_text_file of /dev/urandom", call: call("read_text_file", { path: "/dev/urandom" }), expect: /^not a regular file$/ },
    { name: "read_text_file of a FIFO without writer", call: call("read_text_file", { path: fifo }), expect: /^not a regular file$/ },
    { name: "read_text_file of /proc/self/fd/0", call: call("read_text_file", { path: "/proc/self/fd/0" }), expect: /^not a regular file$/ },
    { name: "read_text_file of a folder", call: call("read_text_file", { path: dir }), expect: /^Is a directory \(os error 21\)$/ },
    { name: "read_text_file of /proc/self/mem", call: call("read_text_file", { path: "/proc/self/mem" }), expect: /\(os error \d+\)$/ },
    {
      name: "read_text_file of a 64 MiB file answers 8,000 characters",
      call: call("read_text_file", { path: big }),
      expect: (a) => assert.equal(a.ok?.length, 8000, JSON.stringify(a).slice(0, 200)),
    },
    { name: "read_text_file path as a list", call: call("read_text_file", { path: ["/etc/passwd"] }), expect: /^invalid args `path`/ },
  ];
  await runHostileTable(t, app, rows);
});

test("opener: only granted addresses, no named program, one program per reveal", async (t) => {
  const before = opened().length;
  const items = Array.from({ length: 200 }, (_, i) => path.join(dir, `item-${i}.txt`));
  const rows = [
    { name: "open_url file:", call: call("plugin:opener|open_url", { url: "file:///etc/passwd" }), expect: /^Not allowed to open url file:\/\/\/etc\/passwd$/ },
    { name: "open_url javascript:", call: call("plugin:opener|open_url", { url: "javascript:alert(1)" }), expect: /^Not allowed to open url/ },
    { name: "open_url an option for the opener", call: call("plugin:opener|open_url", { url: "--help" }), expect: /^Not allowed to open url --help$/ },
    { name: "open_url with a named program", call: call("plugin:opener|open_url", { url: "https://example.org/", with: "sh" }), expect: /^opening with a named program is not allowed$/ },
    { name: "open_url as an object", call: call("plugin:opener|open_url", { url: { href: "https://example.org/" } }), expect: /^invalid args `url`/ },
    { name: "open_url of 1 MB", call: call("plugin:opener|open_url", { url: "https://example.org/" + "a".repeat(1 << 20) }), expect: (a) => assert.ok(a.ok === null || "err" in a) },
    { name: "reveal 200 paths", call: call("plugin:opener|reveal_item_in_dir", { paths: items }), expect: "ok" },
    { name: "reveal a missing path", call: call("plugin:opener|reveal_item_in_dir", { path: path.join(dir, "nope") }), expect: /^path does not exist: / },
    { name: "reveal 200 paths, the last missing", call: call("plugin:opener|reveal_item_in_dir", { paths: [...items.slice(1), path.join(dir, "nope")] }), expect: /^path does not exist: / },
    { name: "reveal paths as text", call: call("plugin:opener|reveal_item_in_dir", { paths: "x" }), expect: /^invalid args `paths`/ },
    { name: "reveal paths of numbers", call: call("plugin:opener|reveal_item_in_dir", { paths: [1, 2] }), expect: /^invalid args `paths`/ },
    { name: "reveal with nothing", call: call("plugin:opener|reveal_item_in_dir", {}), expect: /^invalid args `path`/ },
  ];
  await runHostileTable(t, app, rows);
  // The 200-path reveal started one opener, for the folder of the first (there is no file
  // manager on this bus); the long address was one argument.
  const lines = () => opened().slice(before).filter((l) => !l.startsWith("https://"));
  for (let i = 0; i < 100 && lines().length < 1; i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(lines(), [dir]);
});

test("image group: large pictures are not answered as lists of numbers", async (t) => {
  const rid = await app.invoke("plugin:image|from_bytes", { bytes: [...png(2000, 2000)] });
  assert.ok(typeof rid.ok === "number", JSON.stringify(rid));
  const header = Buffer.from(png(1, 1));
  header.writeUInt32BE(30000, 16); // a header that claims 30000 x 30000, with one pixel of data
  header.writeUInt32BE(30000, 20);
  const rows = [
    { name: "rgba of 2000 x 2000", call: call("plugin:image|rgba", { rid: rid.ok }), expect: /^the image of 2000x2000 pixels is too large to answer as RGBA \(16000000 bytes, at most 4194304\)$/ },
    { name: "size of 2000 x 2000", call: call("plugin:image|size", { rid: rid.ok }), expect: (a) => assert.deepEqual(a, { ok: { width: 2000, height: 2000 } }) },
    { name: "a header claiming 30000 x 30000", call: call("plugin:image|from_bytes", { bytes: [...header] }), expect: /./ },
    { name: "new that claims 65536 x 65536", call: call("plugin:image|new", { rgba: [1, 2, 3, 4], width: 65536, height: 65536 }), expect: /^4 bytes are not 65536x65536 RGBA pixels$/ },
    { name: "new with a byte of 300", call: call("plugin:image|new", { rgba: [1, 2, 3, 300], width: 1, height: 1 }), expect: /expected u8$/ },
    { name: "from_bytes of text", call: call("plugin:image|from_bytes", { bytes: "PNG" }), expect: /^invalid args `bytes`/ },
    { name: "from_bytes of no picture", call: call("plugin:image|from_bytes", { bytes: [1, 2, 3] }), expect: /./ },
    { name: "from_path of an unpicked file", call: call("plugin:image|from_path", { path: "/etc/passwd" }), expect: /^forbidden path: \/etc\/passwd$/ },
    { name: "rgba of an unknown rid", call: call("plugin:image|rgba", { rid: 999999 }), expect: /^resource id 999999 is invalid$/ },
    { name: "rgba of a negative rid", call: call("plugin:image|rgba", { rid: -1 }), expect: /^invalid args `rid`/ },
  ];
  await runHostileTable(t, app, rows);
});

test("global shortcuts: no plain key becomes a key logger", async (t) => {
  const handler = async (a, shortcuts) =>
    a.run(`const s = window.__SHELL__;
           const cb = s.transformCallback(() => {});
           return await s.invoke("plugin:global-shortcut|register", { shortcuts: a[0], handler: "__CHANNEL__:" + cb });`, shortcuts);
  const plain = /^failed to register the global shortcut .+: a global shortcut needs Ctrl, Alt or Super unless its key is a function key$/;
  const rows = [
    ...["A", "Space", "Enter", "Shift+A", "Tab", "1"].map((key) => ({ name: `register ${key}`, call: (a) => handler(a, [key]), expect: plain })),
    { name: "register a good one and a plain one", call: (a) => handler(a, ["Ctrl+Alt+F9", "B"]), expect: plain },
    { name: "register an unknown key", call: (a) => handler(a, ["Ctrl+Nothing"]), expect: /unknown key/ },
    { name: "register without a handler", call: call("plugin:global-shortcut|register", { shortcuts: ["Ctrl+Alt+Y"] }), expect: /expected a channel$/ },
    { name: "register a list of numbers", call: call("plugin:global-shortcut|register", { shortcuts: [1], handler: "__CHANNEL__:1" }), expect: /^invalid args `shortcuts`/ },
  ];
  await runHostileTable(t, app, rows);
  for (const key of ["A", "Space", "Enter", "Shift+A", "B"])
    assert.deepEqual(await app.invoke("plugin:global-shortcut|is_registered", { shortcut: key }), { ok: false }, key);
});
