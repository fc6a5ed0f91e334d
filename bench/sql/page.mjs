// SQL round trip from the page of the real program (test build) beside the same
// statements run in-process on SQLite (sql_bench), one run, side by side.
// Times are taken in the page (performance.now()); medians over rounds.
//   node bench/sql/page.mjs [--build build/test] [--rounds 9]
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const build = path.resolve(root, arg("build", "build/test"));
const rounds = Number(arg("rounds", "9"));
process.env.ORVA_BIN ??= path.join(build, "orva");
const { startOrva } = await import("../../tests/e2e/harness.mjs");

const inProcess = execFileSync(path.join(build, "bench/sql/sql_bench"), [String(rounds)], { encoding: "utf8" });
const reference = {};
for (const line of inProcess.split("\n")) {
  const m = line.match(/^(one-row select|1,000-row select)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)/);
  if (m) reference[m[1]] = { sqlite: Number(m[2]), queued: Number(m[4]) };
}

const app = await startOrva();
try {
  const setup = await app.run(`
    const s = window.__SHELL__, db = "sqlite:bench.db";
    await s.invoke("plugin:sql|load", { db });
    await s.invoke("plugin:sql|execute", { db, values: [], query:
      "CREATE TABLE conversations (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_message TEXT NOT NULL, assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL); CREATE INDEX idx_conv_created ON conversations (created_at)" });
    await s.invoke("plugin:sql|execute", { db, query: "BEGIN", values: [] });
    for (let i = 0; i < 1000; i++)
      await s.invoke("plugin:sql|execute", { db, query: "INSERT INTO conversations VALUES (?1, 's', ?2, ?3, ?4)",
        values: [String(i), "enc1:" + "u".repeat(120), "enc1:" + "a".repeat(300), 1734806444000 + i] });
    await s.invoke("plugin:sql|execute", { db, query: "COMMIT", values: [] });
    return true;`);
  if (!setup.ok) throw new Error(setup.err);

  const cases = [
    { name: "one-row select", query: "SELECT * FROM conversations WHERE created_at = ?1", value: 1734806444500, calls: 300 },
    { name: "1,000-row select", query: "SELECT * FROM conversations WHERE created_at >= ?1 ORDER BY created_at", value: 0, calls: 15 },
  ];
  console.log(`${"statement".padEnd(18)} ${"sqlite us".padStart(10)} ${"queued us".padStart(10)} ${"page us".padStart(10)} ${"page/sqlite".padStart(12)}`);
  for (const c of cases) {
    const samples = [];
    for (let r = 0; r < rounds; r++) {
      const t = await app.run(`
        const s = window.__SHELL__, n = a[0];
        const t0 = performance.now();
        for (let i = 0; i < n; i++) await s.invoke("plugin:sql|select", { db: "sqlite:bench.db", query: a[1], values: [a[2]] });
        return (performance.now() - t0) * 1000 / n;`, c.calls, c.query, c.value);
      if (!t.ok) throw new Error(t.err);
      samples.push(t.ok);
    }
    samples.sort((x, y) => x - y);
    const page = samples[Math.floor(samples.length / 2)];
    const ref = reference[c.name];
    console.log(`${c.name.padEnd(18)} ${ref.sqlite.toFixed(1).padStart(10)} ${ref.queued.toFixed(1).padStart(10)} ${page.toFixed(1).padStart(10)} ${(page / ref.sqlite).toFixed(2).padStart(11)}x`);
  }
} finally {
  await app.close();
}
