// Shared set-up of the store tests: one empty database per test behind either
// back end, the raw stored values for checks on sealing, and a settable clock.
import "fake-indexeddb/auto";
import { vi } from "vitest";
import { IDBFactory } from "fake-indexeddb";
import { createSqlServiceStandIn, type SqlServiceStandIn } from "./sql-service-stand-in.ts";

export interface ShellSwitch {
  desktop: boolean;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
}

/** The switch a test file's bridge mock reads; each back end's start() sets it. */
export const shell: ShellSwitch = {
  desktop: false,
  invoke: () => Promise.reject("not inside the shell"),
};

/**
 * The bridge as the store's modules meet it, over `shell`. A test file mocks
 * with `vi.mock("../bridge.ts", () => bridgeOverSwitch())`; the mock outlives
 * `vi.resetModules`, so every fresh page sees the same switch.
 */
export function bridgeOverSwitch() {
  return {
    isDesktopShell: () => shell.desktop,
    invokeNative: (cmd: string, args?: Record<string, unknown>) => shell.invoke(cmd, args),
  };
}

export type RawTable = "conversations" | "embeddings" | "documents";

export interface BackendUnderTest {
  name: string;
  desktop: boolean;
  /** A fresh, empty database for the next test. */
  start(shell: ShellSwitch): void;
  stop(): void;
  /** The texts as stored: both messages of each turn, embedding texts, document contents. */
  rawTexts(table: RawTable): Promise<string[]>;
  stand(): SqlServiceStandIn | null;
}

function idbGetAll(storeName: string): Promise<Record<string, unknown>[]> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open("orva_web");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const request = db.transaction(storeName, "readonly").objectStore(storeName).getAll();
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        db.close();
        resolve(request.result as Record<string, unknown>[]);
      };
    };
  });
}

const TEXT_FIELDS: Record<RawTable, { sql: string; idb: string[] }> = {
  conversations: {
    sql: "SELECT user_message AS a, assistant_message AS b FROM conversations",
    idb: ["userMessage", "assistantMessage"],
  },
  embeddings: { sql: "SELECT text AS a FROM embeddings", idb: ["text"] },
  documents: { sql: "SELECT content AS a FROM documents", idb: ["content"] },
};

// The shell's bridge object as the SQL client meets it, answering through `shell.invoke`.
function installBridge(shell: ShellSwitch): void {
  window.__SHELL__ = {
    invoke: (cmd, args) => shell.invoke(cmd, args as Record<string, unknown>),
    transformCallback: () => 0,
    unregisterCallback: () => {},
    event: { registerListener: () => {}, unregisterListener: () => {} },
  };
}

export function indexedDbUnderTest(): BackendUnderTest {
  return {
    name: "IndexedDB",
    desktop: false,
    start(shell) {
      globalThis.indexedDB = new IDBFactory();
      shell.desktop = false;
      shell.invoke = () => Promise.reject("not inside the shell");
      delete window.__SHELL__;
    },
    stop() {},
    async rawTexts(table) {
      const rows = await idbGetAll(table);
      return rows.flatMap((row) => TEXT_FIELDS[table].idb.map((field) => String(row[field])));
    },
    stand: () => null,
  };
}

export function sqliteUnderTest(): BackendUnderTest {
  let current: SqlServiceStandIn | null = null;
  return {
    name: "SQLite",
    desktop: true,
    start(shell) {
      current = createSqlServiceStandIn();
      const stand = current;
      shell.desktop = true;
      shell.invoke = (cmd, args) => stand.invoke(cmd, args);
      installBridge(shell);
    },
    stop() {
      current?.close();
      current = null;
      delete window.__SHELL__;
    },
    async rawTexts(table) {
      const rows = current!.database().prepare(TEXT_FIELDS[table].sql).all() as Record<string, unknown>[];
      return rows.flatMap((row) => Object.values(row).map(String));
    },
    stand: () => current,
  };
}

/** Date.now answers `clock.now` until the test ends. */
export function settableClock(start: number): { now: number } {
  const clock = { now: start };
  vi.spyOn(Date, "now").mockImplementation(() => clock.now);
  return clock;
}
