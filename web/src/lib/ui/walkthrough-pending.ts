import { useSyncExternalStore } from "react";

export const WALKTHROUGH_SEEN_KEY = "orva_walkthrough_seen";

function subscribe(onChange: () => void): () => void {
  window.addEventListener("storage", onChange);
  return () => window.removeEventListener("storage", onChange);
}

function pending(): boolean {
  try {
    if (typeof localStorage === "undefined") return false;
    return !localStorage.getItem(WALKTHROUGH_SEEN_KEY);
  } catch {
    return false;
  }
}

/** Whether the user has yet to see the tour; follows the flag through "storage" events. */
export function useWalkthroughPending(): boolean {
  return useSyncExternalStore(subscribe, pending, () => false);
}
