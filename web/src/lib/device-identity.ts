import { isDesktopShell } from "./bridge.ts";
import { randomUuid } from "./random-uuid.ts";
import { readKey, writeKey } from "./session-keys.ts";

const FINGERPRINT_KEY = "orva_device_fingerprint";
const DEVICE_ID_KEY = "orva_device_id";

let cachedFingerprint: string | null = null;

function canvasSignature(): string {
  try {
    const canvas = document.createElement("canvas");
    const ctx = canvas.getContext("2d");
    if (!ctx) return "";
    ctx.textBaseline = "top";
    ctx.font = "13px Arial";
    ctx.fillStyle = "#6b21a8";
    ctx.fillText("Orva 🔮", 2, 2);
    return canvas.toDataURL("image/png").slice(-40);
  } catch {
    return "";
  }
}

/** The stable browser and screen properties that name this installation. */
export function fingerprintInput(): string {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const scr = typeof screen === "undefined" ? undefined : screen;
  let zone = "";
  try {
    zone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    // no time-zone name: the empty text
  }
  return [
    isDesktopShell() ? "desktop" : "web",
    nav?.userAgent ?? "",
    nav?.language ?? "",
    `${scr?.width ?? 0}x${scr?.height ?? 0}x${scr?.colorDepth ?? 0}`,
    String(window.devicePixelRatio || 1),
    zone,
    String(nav?.hardwareConcurrency || 0),
    String(nav?.maxTouchPoints || 0),
    canvasSignature(),
  ].join("|");
}

/** djb2-xor over UTF-16 code units, for pages without a digest service. */
export function fallbackFingerprint(text: string): string {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) >>> 0) ^ text.charCodeAt(i);
  return `fp-${(h >>> 0).toString(16).padStart(8, "0")}`;
}

export async function fingerprintOf(text: string): Promise<string> {
  try {
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
    const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
    return `fp-${hex.slice(0, 32)}`;
  } catch {
    return fallbackFingerprint(text);
  }
}

export async function computeDeviceFingerprint(): Promise<string> {
  if (typeof window === "undefined") return "";
  return fingerprintOf(fingerprintInput());
}

export async function refreshDeviceFingerprint(): Promise<string> {
  const fingerprint = await computeDeviceFingerprint();
  if (fingerprint) {
    cachedFingerprint = fingerprint;
    writeKey(FINGERPRINT_KEY, fingerprint);
  }
  return fingerprint;
}

function hasWebStorage(): boolean {
  try {
    return typeof localStorage !== "undefined";
  } catch {
    return false;
  }
}

/** The id this client presents: fingerprint first, else a kept "web-" id. */
export function getDeviceId(): string {
  if (!hasWebStorage()) return "";
  if (cachedFingerprint) return cachedFingerprint;
  const stored = readKey(FINGERPRINT_KEY) || readKey(DEVICE_ID_KEY);
  if (stored) return stored;
  const id = `web-${randomUuid()}`;
  writeKey(DEVICE_ID_KEY, id);
  return id;
}

function operatingSystem(ua: string): string {
  if (ua.includes("iPhone")) return "iPhone";
  if (ua.includes("iPad")) return "iPad";
  if (ua.includes("Android")) return "Android";
  if (ua.includes("Mac")) return "macOS";
  if (ua.includes("Win")) return "Windows";
  if (ua.includes("Linux")) return "Linux";
  return "Unknown";
}

function browserName(ua: string): string {
  if (ua.includes("Edg/")) return "Edge";
  if (ua.includes("Chrome/") && !ua.includes("Chromium")) return "Chrome";
  if (ua.includes("Firefox/")) return "Firefox";
  if (ua.includes("Safari/") && !ua.includes("Chrome")) return "Safari";
  return "Browser";
}

export function getDeviceName(): string {
  if (typeof navigator === "undefined") return "Unknown";
  const ua = navigator.userAgent ?? "";
  const os = operatingSystem(ua);
  return isDesktopShell() ? `Orva on ${os}` : `${browserName(ua)} on ${os}`;
}
