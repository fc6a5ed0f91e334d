// What the sign-in and account pages share: where passkeys can be used, and a
// localStorage value that follows the window's "storage" event.
import { useSyncExternalStore } from "react";
import { isDesktopShell } from "./bridge.ts";

/** Inside the shell on an iPhone or iPad (an iPad may call itself a Macintosh with touch). */
export function isIOSShell(): boolean {
  if (typeof window === "undefined" || typeof navigator === "undefined") return false;
  if (!isDesktopShell()) return false;
  const ua = navigator.userAgent ?? "";
  return ua.includes("iPhone") || ua.includes("iPad") || (ua.includes("Macintosh") && navigator.maxTouchPoints > 1);
}

function subscribeStorage(onChange: () => void): () => void {
  window.addEventListener("storage", onChange);
  return () => window.removeEventListener("storage", onChange);
}

function offersPasskeys(): boolean {
  return typeof window.PublicKeyCredential !== "undefined" || isIOSShell();
}

/** Whether this browser can sign in with a passkey: WebAuthn, or the iOS shell's own plug-in. */
export function usePasskeySupport(): boolean {
  return useSyncExternalStore(subscribeStorage, offersPasskeys, () => false);
}

function readStored(key: string): string | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The localStorage value of `key`, read again on every "storage" event; null when absent or unreachable. */
export function useLocalStorageValue(key: string): string | null {
  return useSyncExternalStore(
    subscribeStorage,
    () => readStored(key),
    () => null,
  );
}
