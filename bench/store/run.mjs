#!/usr/bin/env node
// Inserts conversation turns and reads the newest 50, sealed, in the real
// program (through the page bridge and the shell's SQL service) and with the
// same statements in-process on SQLite; prints both and their ratio.
//   node bench/store/run.mjs [--turns N] [--reference-only]
// The program side needs a built program (ORVA_BIN, default build/test/orva),
// a display and a session bus: xvfb-run -a dbus-run-session -- node bench/store/run.mjs
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { storeWorkload } from "./workload.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const flag = (name) => argv.includes(name);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};

// The store's own statements, read from its sources so the two sides cannot drift apart.
const clientSource = readFileSync(path.join(root, "web/src/lib/storage/local-database.ts"), "utf8");
const backendSource = readFileSync(path.join(root, "web/src/lib/storage/sqlite-backend.ts"), "utf8");
const storeSchema = clientSource.slice(clientSource.indexOf("STORE_SCHEMA"), clientSource.indexOf("DOCUMENTS_SCHEMA"));
const schema = [...storeSchema.matchAll(/"(CREATE [^"]+)"/g)].map((m) => m[1]);
const turnColumns = /const TURN_COLUMNS = "([^"]+)"/.exec(backendSource)[1];
const insertTurn = `INSERT INTO conversations (${turnColumns}) VALUES (?1, ?2, ?3, ?4, ?5)`;
const selectNewest = `SELECT ${turnColumns} FROM conversations ORDER BY created_at DESC LIMIT ?1`;
for (const needle of ["INSERT INTO conversations (${TURN_COLUMNS}) VALUES (?1, ?2, ?3, ?4, ?5)", "FROM conversations ORDER BY created_at DESC LIMIT ?1"]) {
  if (!backendSource.includes(needle)) throw new Error(`the store's statement changed: ${needle}`);
}
if (schema.length !== 8) throw new Error(`expected the store's eight CREATE statements, found ${schema.length}`);
// Journal and sync settings, the same on both sides: "wal" as the program opens its
// databases (write-ahead log, synchronous NORMAL), "delete" SQLite's defaults (rollback
// journal, synchronous FULL). `--settings wal|delete`, wal by default.
const settingsName = argv.includes("--settings") ? argv[argv.indexOf("--settings") + 1] : "wal";
const settings = { wal: ["PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"], delete: ["PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"] }[settingsName];
if (!settings) throw new Error(`--settings is wal or delete, not ${settingsName}`);
schema.unshift(...settings);

const opts = {
  turns: option("--turns", 10_000),
  read: 50,
  rounds: 21,
  sealed: true,
  schema,
  insertTurn,
  selectNewest,
  userLength: 80,
  assistantLength: 400,
};

// In-process SQLite with the service's binding rules: integers as INTEGER, other numbers as REAL.
function inProcessInvoke(dir) {
  const require = createRequire(path.join(root, "web/package.json"));
  const Database = require("better-sqlite3");
  let db = null;
  const bind = (query, values) => {
    const bound = values.map((v) => (typeof v === "number" && Number.isInteger(v) ? BigInt(v) : v));
    return /\?\d/.test(query) ? [Object.fromEntries(bound.map((v, i) => [String(i + 1), v]))] : bound;
  };
  const statements = new Map();
  const prepared = (query) => {
    if (!statements.has(query)) statements.set(query, db.prepare(query));
    return statements.get(query);
  };
  return {
    close: () => db?.close(),
    invoke: async (cmd, args) => {
      if (cmd === "plugin:sql|load") {
        db ??= new Database(path.join(dir, "orva.db"));
        db.defaultSafeIntegers(true);
        return args.db;
      }
      const stmt = prepared(args.query);
      if (cmd === "plugin:sql|select") {
        return stmt.all(...bind(args.query, args.values)).map((row) =>
          Object.fromEntries(Object.entries(row).map(([k, v]) => [k, typeof v === "bigint" ? Number(v) : v])),
        );
      }
      if (stmt.reader) return (stmt.all(...bind(args.query, args.values)), [0, 0]); // a PRAGMA that answers
      const r = stmt.run(...bind(args.query, args.values));
      return [Number(r.changes), Number(r.lastInsertRowid)];
    },
  };
}

async function reference(sealed) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-store-bench-"));
  const sql = inProcessInvoke(dir);
  try {
    return await storeWorkload(sql.invoke, globalThis.crypto, { ...opts, sealed });
  } finally {
    sql.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

async function inProgram(sealed) {
  const { startOrva } = await import(path.join(root, "tests/e2e/harness.mjs"));
  const app = await startOrva();
  try {
    const started = await app.run(
      `const storeWorkload = (${storeWorkload.toString()});
       window.__storeBench = null;
       storeWorkload((c, x) => window.__SHELL__.invoke(c, x), crypto, a[0]).then(
         (r) => (window.__storeBench = { ok: r }),
         (e) => (window.__storeBench = { err: String(e) }));
       return true;`,
      { ...opts, sealed },
    );
    if (started.err) throw new Error(started.err);
    const done = await app.waitFor("return window.__storeBench;", 30 * 60_000);
    if (done.err) throw new Error(done.err);
    return done.ok;
  } finally {
    await app.close();
  }
}

const fmt = (r) =>
  `insert ${r.insertMs.toFixed(0)} ms (${r.insertPerTurnUs.toFixed(1)} µs/turn), ` +
  `sealing ${r.sealPerTurnUs.toFixed(1)} µs/turn, newest ${r.readRows} read+unsealed ${r.readNewestMedianMs.toFixed(2)} ms (median), ` +
  `key derivation ${r.deriveMs.toFixed(0)} ms`;

// Each insert waits for the disk, so the machine's other work shows in the
// figures: the reference runs before and after the program, and the ratio is
// taken against the mean of the two.
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const results = { turns: opts.turns, reference: [] };
results.referencePlain = await reference(false);
console.log(`reference (in-process SQLite), plain:  ${fmt(results.referencePlain)}`);
results.reference.push(await reference(true));
console.log(`reference (in-process SQLite), sealed: ${fmt(results.reference[0])}`);
if (!flag("--reference-only")) {
  results.program = await inProgram(true);
  console.log(`real program, sealed:                 ${fmt(results.program)}`);
  results.reference.push(await reference(true));
  console.log(`reference (in-process SQLite), sealed: ${fmt(results.reference[1])}`);
  results.insertRatio = results.program.insertMs / mean(results.reference.map((r) => r.insertMs));
  results.readRatio = results.program.readNewestMedianMs / mean(results.reference.map((r) => r.readNewestMedianMs));
  console.log(
    `ratio program/reference: insert ${results.insertRatio.toFixed(2)}, read newest ${results.readRatio.toFixed(2)}; ` +
      `sealing per turn ${results.program.sealPerTurnUs.toFixed(0)} µs in the program, ` +
      `${mean(results.reference.map((r) => r.sealPerTurnUs)).toFixed(0)} µs in Node`,
  );
}
results.settings = settingsName;
console.log(`settings: ${settings.join(", ")} on both sides`);
console.log(JSON.stringify(results));
