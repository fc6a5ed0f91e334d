import { isDesktopShell } from "./bridge.ts";

export interface PlatformInfo {
  isIOS: boolean;
  isAndroid: boolean;
  isSafari: boolean;
  isFirefox: boolean;
  isDesktopShell: boolean;
  supportsWebAudio: boolean;
  supportsMediaRecorder: boolean;
  bestRecordingMime: string;
}

export interface PlatformInput {
  userAgent: string;
  hasDesktopShell: boolean;
}

type RecorderCtor = { isTypeSupported?: (mime: string) => boolean };
type PlatformWindow = Window & {
  AudioContext?: unknown;
  webkitAudioContext?: unknown;
  MediaRecorder?: RecorderCtor;
};

export function detectPlatform(win: Window = window): PlatformInfo {
  const w = win as PlatformWindow;
  const ua = (w.navigator?.userAgent ?? "").toLowerCase();
  const has = (needle: string) => ua.includes(needle.toLowerCase());
  const touchPoints = w.navigator?.maxTouchPoints ?? 0;

  const isIOS = has("iPhone") || has("iPad") || has("iPod") || (has("Macintosh") && touchPoints > 1);
  const isAndroid = has("Android");
  const isSafari = has("Safari") && !has("Chrome") && !has("CriOS") && !has("FxiOS");
  const isFirefox = has("Firefox") || has("FxiOS");
  const recorder = w.MediaRecorder;

  let bestRecordingMime = "audio/webm";
  if (recorder) {
    const candidates = isFirefox
      ? ["audio/ogg;codecs=opus", "audio/ogg"]
      : isSafari || isIOS
        ? ["audio/mp4", "audio/webm;codecs=opus", "audio/webm"]
        : ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus"];
    const supported = candidates.find((mime) => {
      try {
        return recorder.isTypeSupported?.(mime) === true;
      } catch {
        return false;
      }
    });
    if (supported) bestRecordingMime = supported;
  }

  return {
    isIOS,
    isAndroid,
    isSafari,
    isFirefox,
    isDesktopShell: isDesktopShell(),
    supportsWebAudio: typeof w.AudioContext === "function" || typeof w.webkitAudioContext === "function",
    supportsMediaRecorder: typeof recorder === "function",
    bestRecordingMime,
  };
}

const isApple = (ua: string) => ua.includes("iPhone") || ua.includes("iPad") || ua.includes("iPod");
const isMobile = (ua: string) => isApple(ua) || ua.includes("Android");

export function ttsStrategy({ userAgent, hasDesktopShell }: PlatformInput): "native" | "web" {
  return hasDesktopShell && userAgent.includes("Mac") && !isApple(userAgent) ? "native" : "web";
}

export function isDesktopApp({ userAgent, hasDesktopShell }: PlatformInput): boolean {
  return hasDesktopShell && !isMobile(userAgent);
}

export function cameraStrategy({ userAgent }: PlatformInput): "file-input" | "media-devices" {
  return isMobile(userAgent) ? "file-input" : "media-devices";
}

export function filePickerStrategy({ userAgent, hasDesktopShell }: PlatformInput): "native-dialog" | "file-input" {
  return hasDesktopShell && !isMobile(userAgent) ? "native-dialog" : "file-input";
}

/** Web push is switched off on the page side. */
export function isPushSupported(): boolean {
  return false;
}
