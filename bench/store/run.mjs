#!/usr/bin/env node
// Inserts conversation turns and reads the newest 50, sealed, in the real
// program (through the page bridge and the shell's SQL service) and with the
// same statements in-process on SQLite; prints both, their ratio and a speed
// probe, and the bare window's round trip, which the limit adds to in-process
// SQLite once a turn. The inserts alternate between the sides in chunks, so that a
// disk or a machine that slows down mid-run slows all alike; the ratios are medians
// over adjacent chunks.
//   node bench/store/run.mjs [--turns N] [--chunk N] [--reference-only]
// The program side needs a built program (ORVA_BIN, default build/test/orva) and the
// bare window (ORVA_REFERENCE_BIN, default bench/reference/reference_view of
// BENCH_BUILD_DIR or build/test),
// a display and a session bus: xvfb-run -a dbus-run-session -- node bench/store/run.mjs
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { QUIET_PAGE, speedProbe, startDriven, stats } from "../reference/driver.mjs";
import { storeWorkload } from "./workload.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const flag = (name) => argv.includes(name);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};

// The store's own statements, read from its sources so the two sides cannot drift apart.
const schemaSource = readFileSync(path.join(root, "web/src/lib/storage/local-database.ts"), "utf8");
const backendSource = readFileSync(path.join(root, "web/src/lib/storage/sqlite-backend.ts"), "utf8");
const storeSchema = schemaSource.slice(schemaSource.indexOf("STORE_SCHEMA"), schemaSource.indexOf("DOCUMENTS_SCHEMA"));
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

const turns = option("--turns", 10_000);
const chunk = Math.min(option("--chunk", 100), turns);
const opts = {
  read: 50,
  rounds: 5,
  sealTurns: Math.min(turns, 2000),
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

// One side: setup(), insert(count), read(), close().
function referenceSide(sealed) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-store-bench-"));
  const sql = inProcessInvoke(dir);
  const work = storeWorkload(sql.invoke, globalThis.crypto, { ...opts, sealed });
  return {
    setup: () => work.setup(),
    insert: (count) => work.insert(count),
    read: () => work.read(),
    close: async () => {
      sql.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// On a page of our origin that runs no app script, so that the app's own start-up work
// inside the shell does not share the page's thread with the workload.
async function programSide(sealed) {
  const app = await startDriven(process.env.ORVA_BIN ?? path.join(root, "build/test/orva"), { tag: "orva", page: QUIET_PAGE });
  const call = (body, ...args) => app.run(body, ...args);
  try {
    await call(
      `window.__storeBench = (${storeWorkload.toString()})((c, x) => window.__SHELL__.invoke(c, x), crypto, a[0]);
       return true;`,
      { ...opts, sealed },
    );
  } catch (e) {
    await app.close();
    throw e;
  }
  return {
    setup: () => call("return await window.__storeBench.setup();"),
    insert: (count) => call("return await window.__storeBench.insert(a[0]);", count),
    read: () => call("return await window.__storeBench.read();"),
    // Microseconds of one no-op command's round trip: what every awaited call pays before SQL.
    roundTrip: () =>
      call(`const t = performance.now();
            for (let i = 0; i < 500; i++) await window.__SHELL__.invoke("get_focused_text");
            return ((performance.now() - t) * 1000) / 500;`),
    close: () => app.close(),
  };
}

// The bare window (bench/reference) answering a message of a turn's size at once: the one
// round trip a call from a page cannot avoid, with none of the program's layers. With `sealed`,
// its page also seals each turn with the web view's own Web Crypto and sends that turn's own
// envelope, as the bridge writes it: what a turn costs a page before any SQL, where sealing
// takes turns with messaging on the same page (in-process, it runs in Node).
async function bareSide(sealed) {
  const build = process.env.BENCH_BUILD_DIR ?? path.join(root, "build/test");
  const bin = process.env.ORVA_REFERENCE_BIN ?? path.join(build, "bench/reference/reference_view");
  if (!existsSync(bin)) throw new Error(`bare window missing: ${bin} (ninja -C ${build} reference_view)`);
  const app = await startDriven(bin, { tag: sealed ? "reference-sealed" : "reference", page: QUIET_PAGE });
  const key = "0123456789abcdef".repeat(2);
  if (sealed) {
    // Only the inserts travel; loading and the schema need no answer from SQL here.
    await app.run(
      `const h = window.webkit.messageHandlers.bench;
       const send = async (c, x) => {
         if (c !== "plugin:sql|execute" || x.query !== a[1]) return c === "plugin:sql|load" ? x.db : [0, 0];
         if (JSON.parse(await h.postMessage('{"k":"' + a[2] + '","c":' + JSON.stringify(c) + ',"a":' + JSON.stringify(x) + ',"cb":12}'))[0] !== 0)
           throw new Error("bad reply");
         return [1, 1];
       };
       window.__storeBench = (${storeWorkload.toString()})(send, crypto, a[0]);
       return true;`,
      { ...opts, sealed: true },
      insertTurn,
      key,
    );
    return {
      setup: () => app.run("return await window.__storeBench.setup();"),
      insert: (count) => app.run("return await window.__storeBench.insert(a[0]);", count),
      read: async () => ({ meanMs: 0, readRows: 0, newestReadBack: true }),
      close: () => app.close(),
    };
  }
  // The bridge's envelope of one insert, its texts as long as sealed ones ("enc1:" iv "." data).
  const sealedLength = (n) => 5 + 16 + 1 + 4 * Math.ceil((n + 16) / 3);
  const values = ["bench-1766000000000-1766000000000-7ps", "bench-1766000000000", "u".repeat(sealedLength(opts.userLength)),
    "a".repeat(sealedLength(opts.assistantLength)), 1766000000000];
  const body = `{"k":"${key}","c":"plugin:sql|execute","a":${JSON.stringify({ db: "sqlite:orva.db", query: insertTurn, values })},"cb":12}`;
  return {
    setup: async () => ({ sealPerTurnUs: 0 }),
    insert: (count) =>
      app.run(
        `const h = window.webkit.messageHandlers.bench, t = performance.now();
         for (let i = 0; i < a[0]; i++) if (JSON.parse(await h.postMessage(a[1]))[0] !== 0) throw new Error("bad reply");
         return performance.now() - t;`,
        count,
        body,
      ),
    read: async () => ({ meanMs: 0, readRows: 0, newestReadBack: true }),
    close: () => app.close(),
  };
}

const median = (xs) => stats(xs).median;
const sum = (xs) => xs.reduce((a, b) => a + b, 0);
const probeBefore = speedProbe();
const names = flag("--reference-only") ? ["reference", "plain"] : ["program", "reference", "plain", "bare", "bareSealed"];
const sides = {};
const results = { turns, chunk, speedProbeMs: {}, sides: {} };
try {
  for (const name of names) {
    sides[name] = name === "program" ? await programSide(true) : name.startsWith("bare") ? await bareSide(name === "bareSealed") : referenceSide(name === "reference");
    results.sides[name] = { ...(await sides[name].setup()), chunksMs: [], readMs: [] };
  }
  // Chunks of inserts, the order reversed every round so each pair of program
  // and reference chunks ran next to each other.
  for (let done = 0, round = 0; done < turns; round++) {
    const count = Math.min(chunk, turns - done);
    const order = round % 2 ? [...names].reverse() : names;
    for (const name of order) results.sides[name].chunksMs.push(await sides[name].insert(count));
    done += count;
  }
  if (sides.program) results.roundTripUs = median([await sides.program.roundTrip(), await sides.program.roundTrip(), await sides.program.roundTrip()]);
  for (let round = 0; round < 9; round++) {
    const order = round % 2 ? [...names].reverse() : names;
    for (const name of order.filter((n) => !n.startsWith("bare"))) {
      const r = await sides[name].read();
      Object.assign(results.sides[name], { readRows: r.readRows, newestReadBack: r.newestReadBack });
      results.sides[name].readMs.push(r.meanMs);
    }
  }
} finally {
  for (const side of Object.values(sides)) await side.close();
}
results.speedProbeMs = { before: probeBefore, after: speedProbe() };

const labels = {
  program: "real program, sealed:                 ",
  reference: "reference (in-process SQLite), sealed:",
  plain: "reference (in-process SQLite), plain: ",
};
const bare = results.sides.bare;
if (bare) {
  bare.roundTripsMs = bare.chunksMs;
  delete bare.chunksMs;
  delete bare.readMs;
}
console.log(`speed probe (fixed CPU work, ms, lower is faster): ${results.speedProbeMs.before.toFixed(1)} before, ${results.speedProbeMs.after.toFixed(1)} after`);
console.log(`${turns} turns in chunks of ${chunk}, alternating`);
for (const name of names.filter((n) => !n.startsWith("bare"))) {
  const r = results.sides[name];
  r.insertMs = sum(r.chunksMs);
  r.insertPerTurnUs = (r.insertMs * 1000) / turns;
  r.readNewestMedianMs = median(r.readMs);
  console.log(
    `${labels[name]} insert ${r.insertMs.toFixed(0)} ms (${r.insertPerTurnUs.toFixed(1)} µs/turn), ` +
      `sealing ${r.sealPerTurnUs.toFixed(1)} µs/turn, newest ${r.readRows} read+unsealed ${r.readNewestMedianMs.toFixed(2)} ms (median of 9 means of 5)` +
      (r.deriveMs ? `, key derivation ${r.deriveMs.toFixed(0)} ms` : "") +
      (r.newestReadBack ? "" : " (newest turn NOT read back)"),
  );
}
const pairRatios = (a, b) => results.sides[a].chunksMs.map((ms, i) => ms / results.sides[b].chunksMs[i]);
const other = names.includes("program") ? "program" : "reference";
const base = other === "program" ? "reference" : "plain";
const ratios = pairRatios(other, base);
results.insertRatio = median(ratios);
results.insertRatioSpread = { min: Math.min(...ratios), max: Math.max(...ratios) };
results.insertRatioTotals = results.sides[other].insertMs / results.sides[base].insertMs;
results.readRatio = results.sides[other].readNewestMedianMs / results.sides[base].readNewestMedianMs;
// The program's chunks against a limit's, chunk by chunk (the median and spread of those ratios)
// and in total, printed as `label` with the number of chunk triples.
function againstLimit(label, limitChunksMs, limitPerTurnUs, goal) {
  const ratios = results.sides.program.chunksMs.map((ms, i) => ms / limitChunksMs[i]);
  const r = {
    median: median(ratios),
    spread: { min: Math.min(...ratios), max: Math.max(...ratios) },
    totals: results.sides.program.insertPerTurnUs / limitPerTurnUs,
  };
  console.log(
    `ratio program/(${label}): ${r.median.toFixed(2)} (median of ${ratios.length} chunk triples, ` +
      `${r.spread.min.toFixed(2)}–${r.spread.max.toFixed(2)}; totals ${r.totals.toFixed(2)})` +
      (goal ? `, goal <= ${goal}` : ""),
  );
  return r;
}
if (bare) {
  // The limit: in-process SQLite, sealed, plus the one bare round trip a turn that a call from
  // the page cannot avoid, each program chunk against the reference and bare chunks next to it.
  bare.roundTripUs = (sum(bare.roundTripsMs) * 1000) / turns;
  const withTrip = results.sides.reference.insertPerTurnUs + bare.roundTripUs;
  console.log(
    `bare window, a turn-sized message answered at once: ${bare.roundTripUs.toFixed(1)} µs a round trip; ` +
      `reference + one bare round trip a turn: ${withTrip.toFixed(1)} µs/turn`,
  );
  const limits = results.sides.reference.chunksMs.map((ms, i) => ms + bare.roundTripsMs[i]);
  const r = againstLimit("reference + bare round trip", limits, withTrip, 1.2);
  results.insertRatioWithRoundTrip = r.median;
  results.insertRatioWithRoundTripSpread = r.spread;
  results.insertRatioWithRoundTripTotals = r.totals;
}
const pageSealed = results.sides.bareSealed;
if (pageSealed) {
  // A second limit, beside the first: the page's own sealing and round trip (the bare window
  // sealing in its page), plus in-process SQLite unsealed.
  delete pageSealed.readMs;
  pageSealed.perTurnUs = (sum(pageSealed.chunksMs) * 1000) / turns;
  const perTurn = results.sides.plain.insertPerTurnUs + pageSealed.perTurnUs;
  console.log(
    `bare window sealing in its page (the web view's Web Crypto), one round trip a turn: ${pageSealed.perTurnUs.toFixed(1)} µs/turn ` +
      `(sealing alone ${pageSealed.sealPerTurnUs.toFixed(1)}); plain reference + that: ${perTurn.toFixed(1)} µs/turn`,
  );
  const limits = results.sides.plain.chunksMs.map((ms, i) => ms + pageSealed.chunksMs[i]);
  const r = againstLimit("plain reference + bare window sealing in its page", limits, perTurn);
  results.insertRatioPageSealed = r.median;
  results.insertRatioPageSealedSpread = r.spread;
  results.insertRatioPageSealedTotals = r.totals;
}
if (results.roundTripUs !== undefined)
  console.log(`the program's own no-op command, after the inserts: ${results.roundTripUs.toFixed(1)} µs a round trip`);
console.log(
  `ratio ${other}/${base}: insert ${results.insertRatio.toFixed(2)} (median of ${ratios.length} chunk pairs, ` +
    `${results.insertRatioSpread.min.toFixed(2)}–${results.insertRatioSpread.max.toFixed(2)}; totals ${results.insertRatioTotals.toFixed(2)}), ` +
    `read newest ${results.readRatio.toFixed(2)}`,
);
results.settings = settingsName;
console.log(`settings: ${settings.join(", ")} on both sides`);
console.log(JSON.stringify(results));
