#!/usr/bin/env node
// Recall over 200 stored embeddings of 384 numbers: in the real program (the
// page's recallMemories through the bridge and the shell's SQL service, texts
// sealed, only the three returned unsealed) against the same read and scoring
// in process (recall_bench: SQLite and C++). Prints both, their ratio, and
// whether both returned the same texts.
//   node bench/recall/run.mjs [--rounds N]
// Needs the program (ORVA_BIN) and recall_bench (BENCH_BUILD_DIR/bench/recall), a display and a session bus.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const rounds = argv.includes("--rounds") ? Number(argv[argv.indexOf("--rounds") + 1]) : 31;
const ROWS = 200;
const DIMS = 384;
const build = process.env.BENCH_BUILD_DIR ?? path.join(root, "build-bench");
const referenceBin = path.join(build, "bench/recall/recall_bench");
if (!existsSync(referenceBin)) throw new Error(`missing ${referenceBin} (bench/run.sh builds it)`);

function reference() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-recall-bench-"));
  try {
    return JSON.parse(execFileSync(referenceBin, [path.join(dir, "orva.db"), String(ROWS), String(DIMS), String(rounds)], { encoding: "utf8" }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The same data as recall_bench: vector i, component j = sin(i * 31 + j * 7), normalised; query = e3 + e77 + e150.
async function inProgram() {
  const { startOrva } = await import(path.join(root, "tests/e2e/harness.mjs"));
  const { storeBundle } = await import(path.join(root, "tests/e2e/store/bundle.mjs"));
  const code = await storeBundle(path.join(root, "bench/recall/page-entry.ts"));
  const app = await startOrva();
  try {
    const r = await app.run(
      `${code}
       const s = window.__orvaStore;
       const [rows, dims, rounds] = a;
       const vectorOf = (i) => {
         const v = Array.from({ length: dims }, (_, j) => Math.sin(i * 31 + j * 7));
         const n = Math.sqrt(v.reduce((t, x) => t + x * x, 0));
         return v.map((x) => x / n);
       };
       await s.deriveSealingKey("bench-user");
       for (let i = 0; i < rows; i++) await s.saveEmbedding("e" + i, "memory number " + i, vectorOf(i));
       const query = new Array(dims).fill(0);
       for (const i of [3, 77, 150]) vectorOf(i).forEach((x, j) => (query[j] += x));
       const times = [];
       let texts = [];
       // The parts, each timed on its own in the same rounds: the rows through the bridge
       // as the service gives them (vectors still text), the store's read (those rows with
       // the 200 vector texts parsed), scoring and sorting, unsealing the three winners.
       const db = await s.openSqlDatabase();
       const split = { select: [], read: [], score: [], unseal: [] };
       const timed = async (key, fn) => {
         const t = performance.now();
         const out = await fn();
         split[key].push((performance.now() - t) * 1000);
         return out;
       };
       for (let k = 0; k < rounds; k++) {
         const t = performance.now();
         texts = await s.recallMemories(query, 3);
         times.push((performance.now() - t) * 1000);
         await timed("select", () =>
           db.select("SELECT id, text, vector, created_at FROM embeddings ORDER BY created_at DESC LIMIT ?1", [rows]));
         const stored = await timed("read", () => s.newestEmbeddingsSealed(rows));
         const best = await timed("score", () =>
           stored.map((e) => ({ text: e.text, score: s.cosineSimilarity(query, e.vector) }))
             .sort((x, y) => y.score - x.score).slice(0, 3));
         await timed("unseal", () => Promise.all(best.map((b) => s.unseal(b.text))));
       }
       const median = (v) => [...v].sort((x, y) => x - y)[v.length >> 1];
       times.sort((x, y) => x - y);
       return {
         medianUs: times[times.length >> 1], minUs: times[0], maxUs: times[times.length - 1], texts,
         splitUs: Object.fromEntries(Object.entries(split).map(([key, v]) => [key, median(v)])),
       };`,
      ROWS,
      DIMS,
      rounds,
    );
    if (r.err) throw new Error(r.err);
    return r.ok;
  } finally {
    await app.close();
  }
}

const fmt = (r) => `median ${(r.medianUs / 1000).toFixed(2)} ms (min ${(r.minUs / 1000).toFixed(2)}, max ${(r.maxUs / 1000).toFixed(2)}), texts ${JSON.stringify(r.texts)}`;
const results = { rows: ROWS, dims: DIMS, rounds, reference: [] };
results.reference.push(reference());
console.log(`in process (SQLite + C++):  ${fmt(results.reference[0])}`);
results.program = await inProgram();
console.log(`real program:               ${fmt(results.program)}`);
const split = results.program.splitUs;
const ms = (us) => (us / 1000).toFixed(2);
console.log(`  parts, timed apart (median ms): rows through the bridge ${ms(split.select)}, ` +
  `the store's read (those rows + parsing the vector texts) ${ms(split.read)} (parsing ${ms(split.read - split.select)}), ` +
  `scoring ${ms(split.score)}, unsealing three ${ms(split.unseal)}`);
results.reference.push(reference());
console.log(`in process (SQLite + C++):  ${fmt(results.reference[1])}`);
const refMedian = (results.reference[0].medianUs + results.reference[1].medianUs) / 2;
results.ratio = results.program.medianUs / refMedian;
results.sameTexts = results.reference.every((r) => JSON.stringify(r.texts) === JSON.stringify(results.program.texts));
console.log(`ratio program/in-process (median): ${results.ratio.toFixed(2)} (goal at most 3); same texts: ${results.sameTexts}`);
console.log(JSON.stringify(results));
