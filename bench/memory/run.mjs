// Idle memory of the program's process tree on the talk page against the bare
// reference window serving the same files on "/talk" (the app running there as on
// the public site), both under WebKitWebDriver, side by side. Each tree is the
// program and every process below it (web, network); memory is PSS from
// /proc/<pid>/smaps_rollup, read once the start-up has settled (two medians in a
// row within 3 MiB, or --settle seconds). Then, part by part for each web
// process, where that memory sits, from /proc/<pid>/smaps: the malloc heap, the
// other private anonymous memory (the script engine's heaps, WebAssembly memory,
// workers' heaps, GL buffers), shared memory (frames and buffers shared with the
// UI process), thread stacks, and the code and data of the libraries mapped.
//   node bench/memory/run.mjs [--settle 60] [--build build-bench]
import { readFileSync, readlinkSync } from "node:fs";
import path from "node:path";
import { childrenOf } from "../../tests/e2e/harness.mjs";
import { binaries, fmt, parseArgs, pssKiB, sleep, startDriven, stats, writeResult } from "../reference/driver.mjs";

const opts = parseArgs(process.argv.slice(2), { settle: 60, build: undefined, orva: undefined, reference: undefined });
const bins = binaries(opts);
const GOAL = 1.1;

const nameOf = (pid) => {
  try {
    return path.basename(readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return "?";
  }
};
const tree = (pid) => [pid, ...childrenOf(pid).flatMap(({ pid: child }) => tree(child))];

// MiB of the tree, and each process's own, one reading.
function reading(app) {
  const program = app.program();
  const processes = tree(program).map((pid) => ({ pid, name: nameOf(pid), mib: (pssKiB(pid) ?? 0) / 1024 }));
  return { total: processes.reduce((t, p) => t + p.mib, 0), processes };
}

async function median(app, n = 6, gapMs = 1000) {
  const readings = [];
  for (let i = 0; i < n; i++) {
    if (i) await sleep(gapMs);
    readings.push(reading(app));
  }
  const mid = stats(readings.map((r) => r.total)).median;
  return readings.reduce((best, r) => (Math.abs(r.total - mid) < Math.abs(best.total - mid) ? r : best));
}

// PSS (MiB) of one process by where it sits.
function parts(pid) {
  const out = {};
  const add = (key, kib) => (out[key] = (out[key] ?? 0) + kib / 1024);
  let current = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      const [, from, to, perms, file] = head;
      // The engine reserves its heaps' cages and each WebAssembly memory as one huge mapping.
      const huge = Number.parseInt(to, 16) - Number.parseInt(from, 16) >= 2 ** 30;
      if (file === "[heap]") current = "malloc heap";
      else if (file.startsWith("[stack")) current = "stacks";
      else if (file.startsWith("/memfd:") || file.startsWith("/dev/shm") || file.startsWith("/SYSV")) current = "shared memory";
      else if (file === "" || file.startsWith("[anon"))
        current = perms.includes("s")
          ? "shared memory"
          : huge
            ? "anonymous in reservations of 1 GiB or more (engine heaps' cages, wasm memories)"
            : "other anonymous (engine and GL allocations, worker heaps)";
      else if (file.startsWith("[")) current = "kernel";
      else current = `file: ${path.basename(file).replace(/\.so[.\d]*$/, ".so")}`;
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && current) add(current, Number(pss[1]));
  }
  return out;
}

function threadCount(pid) {
  const m = /^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) : 0;
}

const sides = ["orva", "reference"];
const apps = {};
const idle = {};
const split = {};
try {
  apps.orva = await startDriven(bins.orva, { tag: "orva" });
  apps.reference = await startDriven(bins.reference, { tag: "reference", env: { BENCH_START_URL: "app://localhost/talk" } });
  for (const side of sides)
    for (let i = 0; ; i++) {
      if (await apps[side].run(`return location.pathname === "/talk" && document.readyState === "complete";`)) break;
      if (i > 400) throw new Error(`${side}: never on /talk`);
      await sleep(100);
    }
  for (const side of sides) {
    const end = Date.now() + opts.settle * 1000;
    let last = await median(apps[side], 4);
    for (;;) {
      const now = await median(apps[side], 4);
      if (Math.abs(now.total - last.total) <= 3 || Date.now() > end) {
        idle[side] = now;
        break;
      }
      last = now;
    }
  }
  for (const side of sides) {
    const web = apps[side].webProcess();
    split[side] = { parts: parts(web), threads: threadCount(web) };
  }
} finally {
  for (const side of sides) await apps[side]?.close();
}

const ratio = idle.orva.total / idle.reference.total;
const result = { benchmark: "memory", idle_mib: idle, web_process_parts_mib: split, ratio_idle: ratio, goal_ratio_idle: GOAL };
const file = writeResult("memory", result);

console.log("idle process tree on /talk (PSS, MiB)");
for (const side of sides) {
  const each = idle[side].processes.map((p) => `${p.name} ${fmt(p.mib)}`).join(", ");
  console.log(`  ${side.padEnd(9)} ${fmt(idle[side].total)}  (${each})`);
}
console.log(`  ratio orva/reference ${fmt(ratio, 3)} (goal <= ${GOAL}) ${ratio <= GOAL ? "MET" : "NOT MET"}`);
console.log(`web process by part (PSS, MiB; threads: orva ${split.orva.threads}, reference ${split.reference.threads})`);
const keys = [...new Set(sides.flatMap((s) => Object.keys(split[s].parts)))]
  .map((k) => [k, split.orva.parts[k] ?? 0, split.reference.parts[k] ?? 0])
  .filter(([, a, b]) => Math.max(a, b) >= 1)
  .sort((x, y) => Math.abs(y[1] - y[2]) - Math.abs(x[1] - x[2]));
for (const [k, a, b] of keys) console.log(`  ${k.padEnd(50)} orva ${fmt(a).padStart(6)}  reference ${fmt(b).padStart(6)}  ${a >= b ? "+" : ""}${fmt(a - b)}`);
console.log(`results: ${path.relative(process.cwd(), file)}`);
