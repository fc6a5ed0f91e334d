import { isDesktopShell } from "../bridge.ts";
import { IndexedDbBackend } from "./indexeddb-backend.ts";
import { SqliteBackend } from "./sqlite-backend.ts";
import type { StoreBackend } from "./store-backend.ts";

// Asked on every call: the shell's bridge object may appear after this module loads.
export function activeBackend(): StoreBackend {
  return isDesktopShell() ? SqliteBackend : IndexedDbBackend;
}
