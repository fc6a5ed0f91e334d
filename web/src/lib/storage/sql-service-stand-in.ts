// Test stand-in for the shell's SQL service: a real SQLite (better-sqlite3)
// answering "plugin:sql|load/select/execute" the way the service does. The
// arguments cross a JSON boundary, integers bind as INTEGER and other numbers
// as REAL, rows come back with INTEGER/REAL as numbers, TEXT as text and NULL
// as null, execute answers [rows affected, last insert id], and every failure
// rejects with a text. Values bind to parameters 1..n in order; in a text of several
// statements (all or nothing) each statement takes as many as it has parameters, in order.
import Database from "better-sqlite3";

type Bindable = string | number | bigint | null;

export interface SqlServiceStandIn {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** The SQLite behind the service, for checks a page could not make. */
  database(): Database.Database;
  /** While set, "plugin:sql|load" fails as a missing or broken service would. */
  failLoad: boolean;
  /** Queries matching this fail as a broken disk or schema would. */
  failQuery: RegExp | null;
  calls: string[];
  close(): void;
}

function bindValue(value: unknown): Bindable {
  if (value === null || typeof value === "string") return value;
  if (typeof value === "boolean") return value ? 1n : 0n;
  if (typeof value === "number") return Number.isInteger(value) ? BigInt(value) : value;
  // lists and objects are stored as their JSON text
  return JSON.stringify(value);
}

function bindAll(query: string, values: unknown[]): Bindable[] | Record<string, Bindable> {
  const bound = values.map(bindValue);
  // Numbered placeholders (?1, ?2) bind by position through their numbers.
  if (/\?\d/.test(query)) return Object.fromEntries(bound.map((v, i) => [String(i + 1), v]));
  return bound;
}

function rowOut(row: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [column, value] of Object.entries(row)) {
    out[column] = typeof value === "bigint" ? Number(value) : value;
  }
  return out;
}

// Enough for the store's own texts: statements end with ";" outside quotes.
function statementsOf(query: string): string[] {
  const parts: string[] = [];
  let start = 0;
  let quote = "";
  for (let i = 0; i < query.length; i++) {
    const c = query[i];
    if (quote) quote = c === quote ? "" : quote;
    else if (c === "'" || c === '"') quote = c;
    else if (c === ";") {
      parts.push(query.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(query.slice(start));
  return parts.filter((part) => part.trim() !== "");
}

// The store's texts number their parameters (?1, ?2): the highest number is the count.
function parameterCount(statement: string): number {
  return Math.max(0, ...[...statement.matchAll(/\?(\d+)/g)].map((m) => Number(m[1])));
}

export function createSqlServiceStandIn(file = ":memory:"): SqlServiceStandIn {
  const db = new Database(file);
  db.defaultSafeIntegers(true);
  const loaded = new Set<string>();

  const run = (cmd: string, rawArgs: Record<string, unknown>): unknown => {
    const args = JSON.parse(JSON.stringify(rawArgs)) as Record<string, unknown>;
    if (cmd === "plugin:sql|load") {
      if (stand.failLoad) throw new Error("failed to open database: unable to open database file");
      const name = args.db;
      if (typeof name !== "string" || !name.startsWith("sqlite:"))
        throw new Error(`invalid database url: ${String(name)}`);
      loaded.add(name);
      return name;
    }
    if (cmd !== "plugin:sql|select" && cmd !== "plugin:sql|execute") throw new Error(`unknown command ${cmd}`);
    if (typeof args.db !== "string" || !loaded.has(args.db)) throw new Error(`database ${String(args.db)} not loaded`);
    if (typeof args.query !== "string") throw new Error("query must be a string");
    if (stand.failQuery?.test(args.query)) throw new Error("disk I/O error");
    const values = Array.isArray(args.values) ? args.values : [];
    // A text of several statements runs all or nothing, as the service runs it.
    const statements = statementsOf(args.query);
    if (cmd === "plugin:sql|execute" && statements.length > 1) {
      const counts = statements.map(parameterCount);
      const wanted = counts.reduce((a, b) => a + b, 0);
      if (wanted !== values.length)
        throw new Error(`${values.length} values given, but the statements of the text take ${wanted}`);
      const before = db.prepare("SELECT total_changes() AS n").get() as { n: bigint };
      db.transaction(() => {
        if (values.length === 0) return db.exec(args.query as string);
        let offset = 0;
        for (const [i, text] of statements.entries()) {
          const own = values.slice(offset, offset + counts[i]);
          offset += counts[i];
          const bound = bindAll(text, own);
          if (Array.isArray(bound)) db.prepare(text).run(...bound);
          else db.prepare(text).run(bound);
        }
      })();
      const after = db.prepare("SELECT total_changes() AS n").get() as { n: bigint };
      return [Number(after.n - before.n), 0];
    }
    const statement = db.prepare(args.query);
    const bound = bindAll(args.query, values);
    if (cmd === "plugin:sql|select") {
      const rows = (Array.isArray(bound) ? statement.all(...bound) : statement.all(bound)) as Record<string, unknown>[];
      return rows.map(rowOut);
    }
    const result = Array.isArray(bound) ? statement.run(...bound) : statement.run(bound);
    return [Number(result.changes), Number(result.lastInsertRowid)];
  };

  const stand: SqlServiceStandIn = {
    failLoad: false,
    failQuery: null,
    calls: [],
    async invoke(cmd, args = {}) {
      stand.calls.push(cmd);
      try {
        // the answer crosses the same JSON boundary as the arguments
        return JSON.parse(JSON.stringify(run(cmd, args)));
      } catch (err) {
        throw err instanceof Error ? err.message : String(err);
      }
    },
    database: () => db,
    close: () => db.close(),
  };
  return stand;
}
