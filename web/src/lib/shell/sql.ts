// The shell's SQL client, the page's only one: one connection per database
// string ("sqlite:<file>" in the application's configuration directory).
// Values always travel apart from the query text and are bound by the service.
import { invoke } from "./core";

export type SqlValue = string | number | boolean | null;

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export default class Database {
  readonly path: string;

  constructor(path: string) {
    this.path = path;
  }

  static async load(path: string): Promise<Database> {
    const db = await invoke<string>("plugin:sql|load", { db: path });
    return new Database(db);
  }

  // A handle without loading: the first statement fails until some load() opened the database.
  static get(path: string): Database {
    return new Database(path);
  }

  select<T = Record<string, SqlValue>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  async execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute", {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}
