// Second starts with arguments and working directories that are not UTF-8, or
// very many or very long: each hands over and ends with 0, the running
// instance keeps answering, and a link among them still reaches the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { ORVA_BIN, startOrva, recordEvent, seen, hostileTable } from "./harness.mjs";

let app;
before(async () => {
  app = await startOrva();
  await recordEvent(app, "deep-link://new-url");
});
after(async () => {
  await app?.close();
});

// Starts the program from `dir` with `args`, both given as printf formats so
// that they can hold any byte ("\\377"); resolves with its exit and output.
function secondStart(dir, args) {
  const script = 'cd "$(printf "$1")" || exit 90; shift; set -- "$@"; i=0; for a; do set -- "$@" "$(printf "$a")"; shift; done; exec "$ORVA" "$@"';
  return new Promise((resolve) => {
    const child = spawn("/bin/sh", ["-c", script, "sh", dir, ...args], {
      env: { ...process.env, ...app.home.env, ORVA: ORVA_BIN },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, out });
    });
  });
}

const links = async () => (await seen(app, "deep-link://new-url")).map((r) => r.payload[0]);

const row = (name, dir, args, link) => ({
  name,
  run: async (a) => {
    const before = (await links()).length;
    const r = await secondStart(dir(), args);
    if (link) await a.waitFor(`return (window.__seen["deep-link://new-url"] || []).length > ${before};`);
    return { ok: { code: r.code, out: r.out, last: (await links()).at(-1) } };
  },
  check: (o) => {
    assert.equal(o.ok.code, 0, o.ok.out);
    assert.doesNotMatch(o.ok.out, /CRITICAL|hand-over failed/);
    if (link) assert.equal(o.ok.last, link);
  },
});

test("second starts with hostile arguments and directories hand over and end", async () => {
  const home = app.home.home;
  const odd = path.join(home, "dir-\\377\\376");
  mkdirSync(Buffer.concat([Buffer.from(path.join(home, "dir-")), Buffer.from([0xff, 0xfe])]));
  const rows = [
    row("a link from a directory that is not UTF-8", () => odd, ["orva://from-odd-dir"], "orva://from-odd-dir"),
    // A link counts only as the one argument; the others must still hand over cleanly.
    row("arguments that are not UTF-8 beside a link", () => home, ["--x=\\377", "orva://beside-odd-arg"], null),
    row("a link that is not UTF-8 itself", () => home, ["orva://odd-\\377"], "orva://odd-\ufffd"),
    row("an empty argument", () => home, [""], null),
    row("two thousand arguments", () => home, Array.from({ length: 2000 }, (_, i) => `arg${i}`), null),
    row("one argument of 100000 bytes", () => home, ["a".repeat(100000)], null),
    row("a link from the odd directory after all of them", () => odd, ["orva://last"], "orva://last"),
  ];
  const tally = await hostileTable("single instance", app, rows, { timeoutMs: 30000 });
  assert.deepEqual(tally.wrong, []);
  assert.equal(tally.crashed + tally.hung, 0);
});
