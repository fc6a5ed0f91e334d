// SQL round trip from the page of the real program (test build) against bare
// references taken in the same run, the two windows open side by side and
// driven in alternating rounds; every time is taken in the page.
//   1,000-row select: against the bare window (bench/reference) answering the
//     same message size with the same reply text, which its page parses too.
//   one-row select: against in-process SQLite (sql_bench) plus one no-op
//     round trip of the bare window.
//   node bench/sql/page.mjs [--build build/test] [--rounds 9]
import { execFileSync } from "node:child_process";
import path from "node:path";
import { QUIET_PAGE, binaries, fmt, parseArgs, root, speedProbe, startDriven, stats, writeResult } from "../reference/driver.mjs";

const opts = parseArgs(process.argv.slice(2), { build: "build/test", rounds: 9, orva: undefined, reference: undefined });
const build = path.resolve(root, opts.build);
const bins = binaries({ ...opts, build });

const inProcess = execFileSync(path.join(build, "bench/sql/sql_bench"), [String(opts.rounds)], { encoding: "utf8" });
const sqlite = {};
for (const line of inProcess.split("\n")) {
  const m = line.match(/^(one-row select|1,000-row select)\s+([\d.]+)/);
  if (m) sqlite[m[1]] = Number(m[2]);
}

const db = "sqlite:bench.db";
const cases = [
  { name: "one-row select", query: "SELECT * FROM conversations WHERE created_at = ?1", value: 1734806444500, calls: 300 },
  { name: "1,000-row select", query: "SELECT * FROM conversations WHERE created_at >= ?1 ORDER BY created_at", value: 0, calls: 20 },
];

const fill = `
  const s = window.__SHELL__, db = ${JSON.stringify(db)};
  await s.invoke("plugin:sql|load", { db });
  await s.invoke("plugin:sql|execute", { db, values: [], query:
    "CREATE TABLE conversations (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_message TEXT NOT NULL, assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL); CREATE INDEX idx_conv_created ON conversations (created_at)" });
  await s.invoke("plugin:sql|execute", { db, query: "BEGIN", values: [] });
  for (let i = 0; i < 1000; i++)
    await s.invoke("plugin:sql|execute", { db, query: "INSERT INTO conversations VALUES (?1, 's', ?2, ?3, ?4)",
      values: [String(i), "enc1:" + "u".repeat(120), "enc1:" + "a".repeat(300), 1734806444000 + i] });
  await s.invoke("plugin:sql|execute", { db, query: "COMMIT", values: [] });
  return true;`;

// The program's select, and the bare window answering the same reply text to a message of the same size.
const program = `
  const s = window.__SHELL__, n = a[0];
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await s.invoke("plugin:sql|select", { db: ${JSON.stringify(db)}, query: a[1], values: [a[2]] });
  return (performance.now() - t0) * 1000 / n;`;
const sameBytes = `
  const h = window.webkit.messageHandlers.bench_text, n = a[0];
  const body = JSON.stringify({ k: "0123456789abcdef0123456789abcdef", c: "plugin:sql|select", a: { db: ${JSON.stringify(db)}, query: a[1], values: [a[2]] } });
  const t0 = performance.now();
  for (let i = 0; i < n; i++) {
    const r = JSON.parse(await h.postMessage(body));
    if (r[0] !== 0) throw new Error("bad reply");
  }
  return (performance.now() - t0) * 1000 / n;`;
// The program's own no-op command (answered on the run time): what every call costs before SQL.
const programNoop = `
  const s = window.__SHELL__, n = a[0];
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await s.invoke("get_focused_text");
  return (performance.now() - t0) * 1000 / n;`;
const noop = `
  const h = window.webkit.messageHandlers.bench, n = a[0];
  const body = JSON.stringify({ k: "0123456789abcdef0123456789abcdef", c: "get_focused_text", a: {} });
  const t0 = performance.now();
  for (let i = 0; i < n; i++) JSON.parse(await h.postMessage(body));
  return (performance.now() - t0) * 1000 / n;`;

const probeBefore = speedProbe();
const apps = {};
const samples = {};
try {
  apps.orva = await startDriven(bins.orva, { tag: "orva", page: QUIET_PAGE });
  apps.reference = await startDriven(bins.reference, { tag: "reference", page: QUIET_PAGE });
  if (!(await apps.orva.run(fill))) throw new Error("filling the database failed");
  for (const c of cases) {
    const text = await apps.orva.run(
      `return JSON.stringify(await window.__SHELL__.invoke("plugin:sql|select", { db: ${JSON.stringify(db)}, query: a[0], values: [a[1]] }));`,
      c.query, c.value);
    c.replyBytes = text.length + 4;
    await apps.reference.run(`await window.webkit.messageHandlers.bench_text.postMessage("=[0," + a[0] + "]"); return true;`, text);
    samples[c.name] = { orva: [], sameBytes: [], noop: [], orvaNoop: [] };
    const runs = {
      orva: () => apps.orva.run(program, c.calls, c.query, c.value),
      sameBytes: () => apps.reference.run(sameBytes, c.calls, c.query, c.value),
      noop: () => apps.reference.run(noop, c.calls),
      orvaNoop: () => apps.orva.run(programNoop, c.calls),
    };
    for (const run of Object.values(runs)) await run(); // warm-up, not counted
    for (let r = 0; r < opts.rounds; r++) {
      const order = r % 2 ? ["orvaNoop", "noop", "sameBytes", "orva"] : ["orva", "sameBytes", "noop", "orvaNoop"];
      for (const side of order) samples[c.name][side].push(await runs[side]());
    }
  }
} finally {
  for (const app of Object.values(apps)) await app.close();
}
const probeAfter = speedProbe();

const result = { benchmark: "sql", rounds: opts.rounds, speed_probe_ms: { before: probeBefore, after: probeAfter }, cases: {} };
console.log(`speed probe ${fmt(probeBefore)} ms before, ${fmt(probeAfter)} ms after (lower is faster)`);
console.log(
  `${"statement".padEnd(18)} ${"reply KB".padStart(9)} ${"page us".padStart(9)} ${"same-bytes".padStart(10)} ${"no-op".padStart(8)} ${"own no-op".padStart(9)} ${"sqlite".padStart(8)} ${"reference".padStart(10)} ${"ratio".padStart(7)} goal`,
);
for (const c of cases) {
  const s = samples[c.name];
  const page = stats(s.orva).median;
  const same = stats(s.sameBytes).median;
  const rt = stats(s.noop).median;
  const ownRt = stats(s.orvaNoop).median;
  // The 1,000-row reference is the bare same-bytes reply; the one-row one SQLite plus a no-op round trip.
  const reference = c.calls > 100 ? sqlite[c.name] + rt : same;
  const goal = c.calls > 100 ? 1.2 : 1.3;
  const ratio = page / reference;
  result.cases[c.name] = { reply_bytes: c.replyBytes, page_us: page, same_bytes_us: same, noop_us: rt, own_noop_us: ownRt, sqlite_us: sqlite[c.name], reference_us: reference, ratio, goal, samples: s };
  console.log(
    `${c.name.padEnd(18)} ${fmt(c.replyBytes / 1024).padStart(9)} ${fmt(page).padStart(9)} ${fmt(same).padStart(10)} ${fmt(rt).padStart(8)} ${fmt(ownRt).padStart(9)} ${fmt(sqlite[c.name]).padStart(8)} ${fmt(reference).padStart(10)} ${fmt(ratio, 2).padStart(7)} <= ${goal} ${ratio <= goal ? "MET" : "NOT MET"}`,
  );
}
const file = writeResult("sql", result);
console.log(`results: ${path.relative(root, file)}`);
