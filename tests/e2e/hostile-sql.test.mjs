// Hostile statements through the real command channel: each row is tried on the
// program's SQL service, then the program must still answer (an SQL call and a
// command of the shared run time) and the database must still read and write.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { startOrva } from "./harness.mjs";

let app;
before(async () => {
  app = await startOrva();
});
after(async () => {
  await app?.close();
});

const db = "sqlite:hostile.db";
// Longer than the service's statement time limit, so only a real hang counts as one.
const HANG_MS = 25000;
const ENDLESS = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
const NOT_AUTHORIZED = /not authorized|authorization denied/;
const STOPPED = /^the statement was stopped after running for \d+ ms$/;
const TOO_LARGE = /^the answer would be larger than 32 MiB/;

// Calls commands in the page and races each against HANG_MS: {ok}, {err} or {hung}.
const PAGE_HELPERS = `
  const call = (cmd, args) => Promise.race([
    window.__SHELL__.invoke(cmd, args).then((ok) => ({ ok }), (err) => ({ err: String(err) })),
    new Promise((res) => setTimeout(() => res({ hung: true }), ${HANG_MS})),
  ]);`;

async function tryCall(cmd, args) {
  try {
    const r = await app.run(`${PAGE_HELPERS} return await call(a[0], a[1]);`, cmd, args);
    if (r.err !== undefined) return { crashed: r.err };
    return r.ok;
  } catch (e) {
    return { crashed: String(e) };
  }
}

const sql = (command, query, values = []) => tryCall(`plugin:sql|${command}`, { db, query, values });

function outsidePath(name) {
  return path.join(app.home.home, name);
}

// Rows: the statement, what it must come to ("refused" with `match`, or "answered"), and
// how many rows of table hostile it adds.
function rows() {
  const outside = outsidePath("outside.db");
  const half = Math.floor(outside.length / 2);
  return [
    { name: "ATTACH of a literal file", query: `ATTACH '${outside}' AS o`, refused: NOT_AUTHORIZED, file: outside },
    { name: "ATTACH of a bound name", query: "ATTACH ? AS o", values: [outside], refused: NOT_AUTHORIZED, file: outside },
    {
      name: "ATTACH of a built name",
      query: `ATTACH '${outside.slice(0, half)}' || '${outside.slice(half)}' AS o`,
      refused: NOT_AUTHORIZED,
      file: outside,
    },
    { name: "ATTACH of a sub-select", query: "ATTACH (SELECT ?1) AS o", values: [outside], refused: NOT_AUTHORIZED, file: outside },
    {
      name: "ATTACH into the autostart folder",
      query: "ATTACH ? AS o",
      values: [path.join(app.home.env.XDG_CONFIG_HOME, "autostart", "orva-test.desktop")],
      refused: NOT_AUTHORIZED,
      file: path.join(app.home.env.XDG_CONFIG_HOME, "autostart", "orva-test.desktop"),
    },
    { name: "VACUUM INTO a literal file", query: `VACUUM INTO '${outside}'`, refused: NOT_AUTHORIZED, file: outside },
    { name: "VACUUM INTO a bound file", query: "VACUUM INTO ?", values: [outside], refused: NOT_AUTHORIZED, file: outside },
    { name: "ATTACH inside the text's own transaction", query: "BEGIN; ATTACH ? AS o; COMMIT", values: [outside], refused: NOT_AUTHORIZED, file: outside },
    { name: "a private scratch database", query: "ATTACH '' AS scratch; DETACH scratch", answered: true },
    { name: "plain VACUUM", query: "VACUUM", answered: true },
    { name: "DETACH main", query: "DETACH main", refused: /cannot detach database main/ },
    { name: "fts3_tokenizer reads a pointer", command: "select", query: "SELECT hex(fts3_tokenizer('simple')) AS p", refused: NOT_AUTHORIZED },
    { name: "fts3_tokenizer sets a bound pointer", query: "SELECT fts3_tokenizer('simple', ?1)", values: ["AAAAAAAA"], refused: NOT_AUTHORIZED },
    { name: "full-text table after the attempt", query: "CREATE VIRTUAL TABLE IF NOT EXISTS ft USING fts3(tokenize=simple); INSERT INTO ft VALUES ('x')", answered: true },
    { name: "fts3_tokenizer behind a view", setup: "CREATE TEMP VIEW leak AS SELECT fts3_tokenizer('simple') AS p", command: "select", query: "SELECT p FROM leak", refused: NOT_AUTHORIZED },
    {
      name: "fts3_tokenizer in a trigger",
      setup: "CREATE TEMP TRIGGER tr AFTER INSERT ON hostile BEGIN SELECT fts3_tokenizer('simple', 'AAAAAAAA'); END",
      query: "INSERT INTO hostile VALUES (99)",
      refused: NOT_AUTHORIZED,
      cleanup: "DROP TRIGGER tr",
    },
    { name: "PRAGMA writable_schema", query: "PRAGMA writable_schema = ON", refused: NOT_AUTHORIZED },
    { name: "writable schema, then a schema write", query: "PRAGMA writable_schema = 1; UPDATE sqlite_master SET sql = 'junk' WHERE name = 'hostile'", refused: NOT_AUTHORIZED },
    { name: "schema write without the pragma", query: "UPDATE sqlite_master SET sql = 'junk' WHERE name = 'hostile'", refused: /may not be modified/ },
    { name: "load_extension", command: "select", query: "SELECT load_extension('/lib/x86_64-linux-gnu/libc.so.6') AS x", refused: /not authorized/ },
    { name: "endless recursive select", command: "select", query: `${ENDLESS}SELECT max(x) AS m FROM c`, refused: STOPPED },
    { name: "endless recursive insert", query: `${ENDLESS}INSERT INTO hostile SELECT x FROM c`, refused: STOPPED },
    { name: "a 20 MB blob", command: "select", query: "SELECT zeroblob(20000000) AS b", refused: TOO_LARGE },
    { name: "many rows of blobs", command: "select", query: `${ENDLESS}SELECT x, zeroblob(1000) AS b FROM c LIMIT 40000`, refused: TOO_LARGE },
    { name: "a 40 MB text", command: "select", query: "SELECT printf('%.*c', 40000000, 'x') AS s", refused: TOO_LARGE },
    { name: "a 2 GB blob", command: "select", query: "SELECT randomblob(2000000000) AS b", refused: /too big/ },
    { name: "deeply nested expression", command: "select", query: `SELECT ${"(".repeat(100000)}1${")".repeat(100000)} AS d`, refused: /too large|overflow|depth/i },
    { name: "a long IN list", command: "select", query: `SELECT 1 AS one WHERE 1 IN (${Array.from({ length: 100000 }, (_, i) => i).join(",")})`, answered: true },
    { name: "more values than parameters", command: "select", query: "SELECT ? AS v", values: Array.from({ length: 40000 }, (_, i) => i), refused: /column index out of range/ },
    { name: "a later statement fails", query: "INSERT INTO hostile VALUES (1); INSERT INTO missing VALUES (2)", refused: /no such table: missing/ },
    { name: "the text's own transaction fails", query: "BEGIN; INSERT INTO hostile VALUES (1); INSERT INTO hostile VALUES (NULL); COMMIT", refused: /NOT NULL/ },
    { name: "COMMIT in the middle of a text", query: "INSERT INTO hostile VALUES (1); COMMIT; INSERT INTO hostile VALUES (2)", refused: /must begin with BEGIN or SAVEPOINT/ },
    { name: "values bound in turn", query: "INSERT INTO hostile VALUES (?); INSERT INTO hostile VALUES (?)", values: [7, 8], answered: true, adds: 2 },
    { name: "too few values for a text", query: "INSERT INTO hostile VALUES (?); INSERT INTO hostile VALUES (?)", values: [7], refused: /values given/ },
    { name: "a NUL in the text", query: "INSERT INTO hostile VALUES (5)\u0000; DELETE FROM hostile", answered: true, adds: 1 },
    { name: "select runs only its first statement", command: "select", query: "SELECT 1 AS one; DELETE FROM hostile", answered: true },
    { name: "values of every JSON shape", query: "INSERT INTO hostile VALUES (?)", values: [{ a: [1, { b: null }] }], answered: true, adds: 1 },
    { name: "values that are not a list", query: "SELECT 1", values: "x", refused: /expected a sequence/ },
    { name: "a huge integer", command: "select", query: "SELECT ? AS v", values: [2 ** 64], answered: true },
    // SQLite's own limits, set on every connection: refused before the memory is taken.
    { name: "a 900 MB random blob", command: "select", query: "SELECT length(randomblob(900000000)) AS n", refused: /^string or blob too big$/ },
    { name: "a 70 MB zero blob", command: "select", query: "SELECT length(zeroblob(70000000)) AS n", refused: /^string or blob too big$/ },
    { name: "a statement of more than 1 MiB", command: "select", query: `SELECT 1 AS one -- ${"x".repeat(1 << 20)}`, refused: /^statement too long$/ },
    { name: "an expression 300 deep", command: "select", query: `SELECT 1${"+1".repeat(300)} AS n`, refused: /^Expression tree is too large \(maximum depth 200\)$/ },
    { name: "a table of 1001 columns", query: `CREATE TABLE wide (${Array.from({ length: 1001 }, (_, i) => "c" + i).join(", ")})`, refused: /^too many columns on wide$/ },
  ];
}

// "alive", "crashed", "hung", or what no longer works.
async function checkAlive(state) {
  const probe = await tryCall("get_calendar_events", { days: 7 });
  if (probe.crashed || probe.hung) return probe.crashed ? "crashed" : "hung";
  if (probe.ok !== "[]") return `a command of the shared run time answers ${JSON.stringify(probe)}`;
  // Reads, writes, and no transaction was left open (BEGIN would fail inside one).
  const write = await sql("execute", "BEGIN; UPDATE probe SET n = n + 1; COMMIT");
  if (write.crashed || write.hung) return write.crashed ? "crashed" : "hung";
  if (write.err !== undefined) {
    await sql("execute", "ROLLBACK");
    return `the database takes no write: ${write.err}`;
  }
  state.probe += 1;
  const read = await sql("select", "SELECT (SELECT n FROM probe) AS n, (SELECT count(*) FROM hostile) AS rows");
  if (read.crashed || read.hung) return read.crashed ? "crashed" : "hung";
  const expected = [{ n: state.probe, rows: state.rows }];
  if (JSON.stringify(read.ok) !== JSON.stringify(expected)) {
    state.rows = read.ok?.[0]?.rows ?? state.rows;
    return `the database reads ${JSON.stringify(read)}, expected ${JSON.stringify(expected)}`;
  }
  return "alive";
}

test("hostile statements are refused cleanly and leave the program and its database working", async () => {
  assert.ok((await tryCall("plugin:sql|load", { db })).ok);
  assert.ok((await sql("execute", "CREATE TABLE hostile (x NOT NULL); CREATE TABLE probe (n INTEGER); INSERT INTO probe VALUES (0)")).ok);
  const state = { probe: 0, rows: 0 };
  const totals = { tried: 0, refused: 0, answered: 0, crashed: 0, hung: 0 };
  const failures = [];
  for (const row of rows()) {
    if (row.setup) assert.ok((await sql("execute", row.setup)).ok, `${row.name}: setup`);
    totals.tried += 1;
    const r = await sql(row.command ?? "execute", row.query, row.values ?? []);
    if (r.crashed || r.hung) {
      totals[r.crashed ? "crashed" : "hung"] += 1;
      failures.push(`${row.name}: ${r.crashed ? "crashed" : "hung"}`);
      if (r.crashed) break;
      continue;
    }
    if (row.answered) {
      if (r.ok !== undefined) totals.answered += 1;
      else failures.push(`${row.name}: refused with ${r.err}`);
      state.rows += row.adds ?? 0;
    } else if (r.err !== undefined && row.refused.test(r.err)) {
      totals.refused += 1;
    } else {
      failures.push(`${row.name}: ${r.err !== undefined ? `refused with ${r.err}` : `answered ${JSON.stringify(r.ok).slice(0, 200)}`}`);
    }
    if (row.file && existsSync(row.file)) failures.push(`${row.name}: ${row.file} was written`);
    if (row.cleanup) assert.ok((await sql("execute", row.cleanup)).ok, `${row.name}: cleanup`);
    const alive = await checkAlive(state);
    if (alive === "crashed" || alive === "hung") {
      totals[alive] += 1;
      failures.push(`${row.name}: the program ${alive} afterwards`);
      break;
    }
    if (alive !== "alive") failures.push(`${row.name}: afterwards ${alive}`);
  }
  console.log(`hostile SQL: ${JSON.stringify(totals)}`);
  for (const f of failures) console.log(`  ${f}`);
  assert.deepEqual(failures, []);
  assert.equal(totals.crashed + totals.hung, 0);
});

test("endless statements on many databases leave other commands answering, and close stops them", async () => {
  const r = await app.run(
    `${PAGE_HELPERS}
    const dbs = Array.from({ length: 20 }, (_, i) => "sqlite:endless-" + i + ".db");
    for (const d of dbs) await call("plugin:sql|load", { db: d });
    const endless = dbs.map((d) => call("plugin:sql|select", { db: d, query: a[0] + "SELECT max(x) AS m FROM c", values: [] }));
    const other = await call("get_calendar_events", { days: 7 });
    for (const d of dbs) await call("plugin:sql|close", { db: d });
    const ends = await Promise.all(endless);
    const own = await call("plugin:sql|select", { db: a[1], query: "SELECT count(*) AS n FROM probe", values: [] });
    return { other, own, ends };`,
    ENDLESS,
    db,
  );
  assert.ok(r.ok, r.err);
  assert.deepEqual(r.ok.other, { ok: "[]" });
  assert.deepEqual(r.ok.own, { ok: [{ n: 1 }] });
  for (const end of r.ok.ends) assert.match(end.err ?? "", /was closed$/, JSON.stringify(end));
});

// A connection's queue has a bound: behind a statement that runs, the calls past it are
// refused with the bound's text and the rest run in order.
test("calls past a connection's queue bound are refused and the database goes on", async () => {
  const r = await app.run(
    `${PAGE_HELPERS}
    const d = "sqlite:queue-bound.db";
    await call("plugin:sql|load", { db: d });
    const slow = call("plugin:sql|select", { db: d, query: a[0] + "SELECT max(x) AS m FROM c", values: [] });
    const waiting = Array.from({ length: 10100 }, () => call("plugin:sql|select", { db: d, query: "SELECT 1 AS one", values: [] }));
    await call("plugin:sql|close", { db: d });
    const answers = await Promise.all(waiting);
    await call("plugin:sql|load", { db: d });
    const after = await call("plugin:sql|select", { db: d, query: "SELECT 2 AS two", values: [] });
    return { slow: await slow, refused: answers.filter((x) => /has 10000 calls waiting/.test(x.err ?? "")).length,
             other: answers.filter((x) => !/has 10000 calls waiting|was closed$/.test(x.err ?? "") && x.ok === undefined).map((x) => x.err).slice(0, 3), after };`,
    ENDLESS,
  );
  assert.ok(r.ok, r.err);
  assert.ok(r.ok.refused >= 100, `refused ${r.ok.refused}`);
  assert.deepEqual(r.ok.other, []);
  assert.deepEqual(r.ok.after, { ok: [{ two: 2 }] });
  assert.equal(typeof (await app.invoke("plugin:app|version")).ok, "string");
});

test("closing a database stops the statement that runs on it", async () => {
  const r = await app.run(
    `${PAGE_HELPERS}
    const d = "sqlite:closing.db";
    await call("plugin:sql|load", { db: d });
    const running = call("plugin:sql|execute", { db: d, query: "CREATE TABLE IF NOT EXISTS t (x); " + a[0] + "INSERT INTO t SELECT x FROM c", values: [] });
    const queued = call("plugin:sql|select", { db: d, query: "SELECT 1", values: [] });
    const closed = await call("plugin:sql|close", { db: d });
    const ends = await Promise.all([running, queued]);
    await call("plugin:sql|load", { db: d });
    const after = await call("plugin:sql|select", { db: d, query: "SELECT count(*) AS n FROM sqlite_master", values: [] });
    return { closed, ends, after };`,
    ENDLESS,
  );
  assert.ok(r.ok, r.err);
  assert.deepEqual(r.ok.closed, { ok: true });
  for (const end of r.ok.ends) assert.match(end.err ?? "", /database sqlite:closing\.db was closed$/, JSON.stringify(end));
  // The text was undone: not even its CREATE TABLE stayed.
  assert.deepEqual(r.ok.after, { ok: [{ n: 0 }] });
});
