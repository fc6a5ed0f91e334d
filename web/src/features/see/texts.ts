// The page's own English texts: shown for any key the message tables do not hold.
import { useTranslationsWithFallback } from "../../lib/i18n.tsx";

export const SEE_FALLBACK_TEXTS = {
  title: "Orva sees",
  subtitle: "Point your camera or share your screen, and Orva describes and explains what it sees.",
  signedOutTitle: "Sign in to use Orva sees",
  signedOutBody: "Orva needs you signed in to analyze what your camera or screen shows.",
  signInCta: "Sign in",
  sourceCamera: "Camera",
  sourceScreen: "Screen",
  startCamera: "Start camera",
  startScreen: "Share screen",
  stop: "Stop",
  switchCamera: "Flip camera",
  previewIdleCamera: "Start the camera to show Orva what you're looking at.",
  previewIdleScreen: "Share your screen so Orva can see what's on it.",
  starting: "Starting…",
  questionLabel: "Ask Orva",
  questionPlaceholderCamera: "What am I looking at?",
  questionPlaceholderScreen: "What's on my screen?",
  capture: "Capture & ask",
  analyzing: "Orva is looking…",
  answerLabel: "Orva sees",
  answerEmpty: "Capture a frame and Orva will describe it here.",
  capturedAlt: "The frame Orva analyzed",
  askAgain: "Ask again",
  errPermission: "Camera access was blocked. Allow camera access in your browser settings, then try again.",
  errScreenPermission: "Screen sharing was cancelled or blocked. Try again to share your screen.",
  errNoCamera: "No camera was found on this device.",
  errNoStream: "Start the camera or share your screen first.",
  errCaptureFailed: "Couldn't capture a frame. Try again.",
  errTooLarge: "That image was too large to send. Try again with a closer, simpler shot.",
  errUpstream: "Orva couldn't analyze that just now. Please try again.",
  errGeneric: "Something went wrong. Please try again.",
} as const;

export type SeeTextKey = keyof typeof SEE_FALLBACK_TEXTS;

export function useSeeText() {
  return useTranslationsWithFallback("see", SEE_FALLBACK_TEXTS);
}
