import { useCallback, useSyncExternalStore } from "react";
import { readKey } from "./session-keys.ts";

function subscribeStorage(onChange: () => void): () => void {
  window.addEventListener("storage", onChange);
  return () => window.removeEventListener("storage", onChange);
}

/** The current localStorage value of `key`, re-read on every "storage" event; null without storage. */
export function useLocalStorageValue(key: string): string | null {
  const read = useCallback(() => readKey(key), [key]);
  return useSyncExternalStore(subscribeStorage, read, () => null);
}
