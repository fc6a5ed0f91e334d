// The metadata table: the page's settings and caches, and the data-access switches.
import { activeBackend } from "./active-backend.ts";
import type { DataAccessSettings, DataAccessSource } from "./records.ts";

/** The stored value, or the empty text when the key was never written. */
export function getMetadata(key: string): Promise<string> {
  return activeBackend().getMetadata(key);
}

export function setMetadata(key: string, value: string): Promise<void> {
  return activeBackend().setMetadata(key, value);
}

/** Each switch is on unless stored as exactly "false"; all off when the shell's database cannot be opened. */
export function getDataAccess(): Promise<DataAccessSettings> {
  return activeBackend().getDataAccess();
}

export function setDataAccess(source: DataAccessSource, enabled: boolean): Promise<void> {
  return setMetadata(`data_access_${source}`, enabled ? "true" : "false");
}
