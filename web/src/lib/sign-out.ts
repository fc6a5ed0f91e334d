// Leaving a session for good: every token (web storage and cookie), the
// sealing key held in memory, then a full page load, so nothing of the old
// session survives to be renewed by a later 401.
import { loadPage } from "./page-load.ts";
import { clearSealingKey } from "./storage/sealed-text.ts";
import { clearTokens } from "./token-store.ts";

export function endSessionAndLeave(destination: string): void {
  clearTokens();
  clearSealingKey();
  loadPage(destination);
}
