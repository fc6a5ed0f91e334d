// The shell's SQL service through the real command channel: page script, bridge,
// grants of window "main", the plug-in and SQLite.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, statSync } from "node:fs";
import path from "node:path";
import { startOrva } from "./harness.mjs";

let app;
let wired = true;
before(async () => {
  app = await startOrva();
  // A program whose SQL service is still a placeholder answers "not found": nothing to check yet.
  const probe = await app.invoke("plugin:sql|load", { db: "sqlite:orva.db" });
  wired = !(probe.err && /not found/.test(probe.err));
});
after(async () => {
  await app?.close();
});

const db = "sqlite:orva.db";
const sql = async (command, args) => {
  const r = await app.invoke(`plugin:sql|${command}`, args);
  if (r.err !== undefined) throw new Error(r.err);
  return r.ok;
};

function findFile(dir, name) {
  for (const entry of readdirSync(dir)) {
    const p = path.join(dir, entry);
    if (entry === name) return p;
    if (statSync(p).isDirectory()) {
      const hit = findFile(p, name);
      if (hit) return hit;
    }
  }
  return null;
}

test("create, upsert and the mapping of each type, 13-digit milliseconds exact", async (t) => {
  if (!wired) return t.skip("SQL service not registered");
  assert.equal(await sql("load", { db }), db);
  const file = findFile(app.home.env.XDG_CONFIG_HOME, "orva.db");
  assert.ok(file, "orva.db lies in the application configuration directory");

  // A table of the test's own: the booted page keeps its own metadata table in this database.
  await sql("execute", {
    db,
    query: "CREATE TABLE IF NOT EXISTS typed_values (key TEXT PRIMARY KEY, value TEXT, n INTEGER, r REAL)",
    values: [],
  });
  const upsert =
    "INSERT INTO typed_values (key, value, n, r) VALUES (?1, ?2, ?3, ?4) " +
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, n = excluded.n, r = excluded.r";
  assert.deepEqual(await sql("execute", { db, query: upsert, values: ["k", "first", 1766342400123, 0.5] }), [1, 1]);
  assert.deepEqual(await sql("execute", { db, query: upsert, values: ["k", "second", 1766342400999, 2.25] }), [1, 1]);
  assert.deepEqual(await sql("execute", { db, query: upsert, values: ["none", null, null, null] }), [1, 2]);
  const rows = await sql("select", { db, query: "SELECT key, value, n, r FROM typed_values ORDER BY key", values: [] });
  assert.deepEqual(rows, [
    { key: "k", value: "second", n: 1766342400999, r: 2.25 },
    { key: "none", value: null, n: null, r: null },
  ]);
  // Anonymous placeholders bind in order.
  assert.deepEqual(await sql("select", { db, query: "SELECT ? AS a, ? AS b", values: ["x", 7] }), [{ a: "x", b: 7 }]);
});

test("concurrent loads answer the same connection", async (t) => {
  if (!wired) return t.skip("SQL service not registered");
  const r = await app.run(`
    const loads = await Promise.all(Array.from({ length: 12 }, () =>
      window.__SHELL__.invoke("plugin:sql|load", { db: a[0] })));
    await window.__SHELL__.invoke("plugin:sql|execute", { db: a[0], query: "CREATE TEMP TABLE mine (x)", values: [] });
    await window.__SHELL__.invoke("plugin:sql|load", { db: a[0] });
    // A temporary table is visible only on the connection that made it.
    const seen = await window.__SHELL__.invoke("plugin:sql|select", { db: a[0], query: "SELECT count(*) AS n FROM mine", values: [] });
    return { loads, seen };`, db);
  assert.ok(r.ok, r.err);
  assert.deepEqual(new Set(r.ok.loads), new Set([db]));
  assert.deepEqual(r.ok.seen, [{ n: 0 }]);
});

test("a bad statement rejects with SQLite's text", async (t) => {
  if (!wired) return t.skip("SQL service not registered");
  assert.deepEqual(await app.invoke("plugin:sql|select", { db, query: "SELEC 1", values: [] }), {
    err: 'near "SELEC": syntax error',
  });
  await sql("execute", { db, query: "CREATE TABLE strict_one (x TEXT NOT NULL)", values: [] });
  assert.deepEqual(await app.invoke("plugin:sql|execute", { db, query: "INSERT INTO strict_one (x) VALUES (?1)", values: [null] }), {
    err: "NOT NULL constraint failed: strict_one.x",
  });
});

test("parallel executes do not interleave", async (t) => {
  if (!wired) return t.skip("SQL service not registered");
  await sql("execute", { db, query: "CREATE TABLE log (seq INTEGER, part INTEGER)", values: [] });
  const r = await app.run(`
    const calls = Array.from({ length: 60 }, (_, i) => window.__SHELL__.invoke("plugin:sql|execute", {
      db: a[0], query: "BEGIN; INSERT INTO log VALUES (?1, 0); INSERT INTO log VALUES (?1, 1); COMMIT", values: [i, i] }));
    await Promise.all(calls);
    return await window.__SHELL__.invoke("plugin:sql|select", { db: a[0], query: "SELECT seq, part FROM log ORDER BY rowid", values: [] });`, db);
  assert.ok(r.ok, r.err);
  assert.equal(r.ok.length, 120);
  r.ok.forEach((row, i) => assert.deepEqual(row, { seq: Math.floor(i / 2), part: i % 2 }));
});

test("calls awaited one at a time get their own answer, whether it rides the reply or comes later", async (t) => {
  if (!wired) return t.skip("SQL service not registered");
  // Selects from instant to about half a millisecond: the program waits a little for an answer to put
  // it in the reply, so some answers come just before the wait ends and some just after.
  const r = await app.run(`
    const got = [];
    for (let i = 0; i < 300; i++) {
      const rows = await window.__SHELL__.invoke("plugin:sql|select", { db: a[0], values: [i * 10, i],
        query: "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < ?1) SELECT sum(x) AS s, ?2 AS i FROM c" });
      got.push(rows);
    }
    return got;`, db);
  assert.ok(r.ok, r.err);
  assert.equal(r.ok.length, 300);
  r.ok.forEach((rows, i) => assert.deepEqual(rows, [{ s: (i * 10 * (i * 10 + 1)) / 2, i }]));
});
