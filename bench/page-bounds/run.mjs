// The program's peak memory for page calls that ask for far more than they may: each call
// runs in a program of its own, and its figure is the program's peak resident size (VmHWM)
// after the call less the peak after start-up (the reference, the same program idle).
//   bench/run.sh page-bounds, or node bench/page-bounds/run.mjs [--build build/test] [--orva <program>]
import path from "node:path";
import { readFileSync } from "node:fs";
import { QUIET_PAGE, binaries, fmt, parseArgs, root, startDriven, writeResult } from "../reference/driver.mjs";
import { png } from "../../tests/e2e/support/png.mjs";

const opts = parseArgs(process.argv.slice(2), { build: "build/test", orva: undefined, reference: undefined });
const bins = binaries({ ...opts, build: path.resolve(root, opts.build) });
const peakMiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

const db = "sqlite:bounds.db";
// A 12000 x 12000 black picture: about 420 KB that would decode to 432 MB.
const hugePng = [...png(12000, 12000, { channels: 3, fill: 0 })];
const cases = [
  { name: "SELECT length(randomblob(900000000))",
    call: `await s.invoke("plugin:sql|load", { db: a[0] });
           return s.invoke("plugin:sql|select", { db: a[0], query: "SELECT length(randomblob(900000000)) AS n", values: [] });`,
    args: [db] },
  { name: "image|from_bytes, 12000x12000 PNG", call: `return s.invoke("plugin:image|from_bytes", { bytes: a[0] });`, args: [hugePng] },
  { name: "notification|batch of 100000", call: `return s.invoke("plugin:notification|batch",
           { notifications: Array.from({ length: 100000 }, (_, i) => ({ title: "n" + i })) });`, args: [] },
];

const results = {};
for (const c of cases) {
  const app = await startDriven(bins.orva, { tag: "page-bounds", page: QUIET_PAGE });
  try {
    const pid = app.program();
    const idle = peakMiB(pid);
    const t0 = Date.now();
    const answer = await app.run(`const s = window.__SHELL__;
      try { return JSON.stringify(await (async () => { ${c.call} })()); } catch (e) { return "refused: " + e; }`, ...c.args);
    results[c.name] = { idle_mib: idle, peak_mib: peakMiB(pid), ms: Date.now() - t0, answer: String(answer).slice(0, 80) };
  } finally {
    await app.close();
  }
}

console.log(`program ${path.relative(root, bins.orva)}`);
console.log(`${"call".padEnd(38)} ${"idle MiB".padStart(9)} ${"peak MiB".padStart(9)} ${"above".padStart(7)} ${"ms".padStart(7)}  answer`);
for (const [name, r] of Object.entries(results))
  console.log(`${name.padEnd(38)} ${fmt(r.idle_mib, 0).padStart(9)} ${fmt(r.peak_mib, 0).padStart(9)} ${fmt(r.peak_mib - r.idle_mib, 0).padStart(7)} ${String(r.ms).padStart(7)}  ${r.answer}`);
const file = writeResult("page-bounds", { benchmark: "page-bounds", program: bins.orva, cases: results });
console.log(`results: ${path.relative(root, file)}`);
