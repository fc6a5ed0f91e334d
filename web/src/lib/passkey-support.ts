// Whether this page can offer passkeys: WebAuthn in the browser, or the
// passkeys plug-in of an iOS shell.
import { useSyncExternalStore } from "react";
import { isDesktopShell } from "./bridge.ts";

export function isIOSShell(): boolean {
  if (typeof window === "undefined" || typeof navigator === "undefined" || !isDesktopShell()) return false;
  const ua = navigator.userAgent ?? "";
  // iPadOS presents itself as a Mac; only its touch points tell it apart.
  return ua.includes("iPhone") || ua.includes("iPad") || (ua.includes("Macintosh") && navigator.maxTouchPoints > 1);
}

function passkeysOffered(): boolean {
  return typeof window.PublicKeyCredential !== "undefined" || isIOSShell();
}

function subscribeStorage(onChange: () => void): () => void {
  window.addEventListener("storage", onChange);
  return () => window.removeEventListener("storage", onChange);
}

export function usePasskeySupport(): boolean {
  return useSyncExternalStore(subscribeStorage, passkeysOffered, () => false);
}
