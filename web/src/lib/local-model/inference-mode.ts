// Which model answers: an on-device one, or one behind the main service. The
// choice lives in web storage, so it survives restarts and every tab sees it.
import { useSyncExternalStore } from "react";
import { ACCESS_TOKEN_KEY, readKey, writeKey } from "../session-keys.ts";

export type InferenceMode = `local:${string}` | "gemini" | `or:${string}` | "claude";

export const INFERENCE_MODE_KEY = "orva_inference_mode";

const LOCAL_PREFIX = "local:";

/** The mode a stored value stands for; without a session only the free and on-device modes are open. */
export function resolveInferenceMode(
  stored: string | null,
  signedIn = readKey(ACCESS_TOKEN_KEY) !== null,
): InferenceMode {
  if (stored?.startsWith(LOCAL_PREFIX)) return stored as InferenceMode;
  if (!signedIn || stored === "gemini") return "gemini";
  if (stored?.startsWith("or:")) return stored as InferenceMode;
  return "claude";
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener("storage", onChange);
  return () => window.removeEventListener("storage", onChange);
}

function currentMode(): InferenceMode {
  return resolveInferenceMode(readKey(INFERENCE_MODE_KEY));
}

/** The mode in force; follows picks, sign-in and sign-out (all of them fire "storage"). */
export function useInferenceMode(): InferenceMode {
  return useSyncExternalStore(subscribe, currentMode, () => "claude");
}

/** Stores the pick and tells this page's hooks, which the browser's own event never does. */
export function setInferenceMode(mode: string): void {
  writeKey(INFERENCE_MODE_KEY, mode);
  if (typeof window !== "undefined") window.dispatchEvent(new Event("storage"));
}

export function localModelId(mode: string): string | null {
  return mode.startsWith(LOCAL_PREFIX) ? mode.slice(LOCAL_PREFIX.length) : null;
}
