// One still frame of the preview, scaled so its longer side is at most 1,024 pixels, as a JPEG;
// and which error text a failure becomes.
import { ApiError } from "../../lib/api-client.ts";

export type Source = "camera" | "screen";

export interface CapturedFrame {
  dataUrl: string;
  /** The JPEG bytes as base64, without the data-URL prefix. */
  base64: string;
  mediaType: "image/jpeg";
  width: number;
  height: number;
}

const LONGEST_SIDE = 1024;
const JPEG_QUALITY = 0.7;

/** The frame's size for a video of w × h: never enlarged, the longer side at most 1,024. */
export function frameSize(w: number, h: number): { width: number; height: number } {
  const scale = Math.min(1, LONGEST_SIDE / Math.max(w, h));
  // Math.round sends halves up, as the size wants.
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

/** Throws when the video has no picture yet or the page cannot draw. */
export function captureFrame(video: HTMLVideoElement): CapturedFrame {
  const w = video.videoWidth;
  const h = video.videoHeight;
  if (!w || !h) throw new Error("the video has no picture yet");
  const { width, height } = frameSize(w, h);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D drawing");
  context.drawImage(video, 0, 0, width, height);
  const dataUrl = canvas.toDataURL("image/jpeg", JPEG_QUALITY);
  const comma = dataUrl.indexOf(",");
  return { dataUrl, base64: comma < 0 ? dataUrl : dataUrl.slice(comma + 1), mediaType: "image/jpeg", width, height };
}

export const PROMPT_PLACEHOLDERS: Readonly<Record<Source, string>> = {
  camera: "What am I looking at?",
  screen: "What's on my screen?",
};

/** The prompt sent: the trimmed question, else the source's own question. */
export function visionPrompt(question: string, source: Source): string {
  return question.trim() || PROMPT_PLACEHOLDERS[source];
}

export type StartError = "errPermission" | "errScreenPermission" | "errNoCamera" | "errGeneric";

export function startErrorKey(error: unknown, source: Source): StartError {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  const message = (
    error instanceof Error || error instanceof DOMException ? error.message : String(error)
  ).toLowerCase();
  if (name === "NotAllowedError" || message.includes("permission") || message.includes("denied")) {
    return source === "screen" ? "errScreenPermission" : "errPermission";
  }
  if (name === "NotFoundError" || message.includes("not found")) return "errNoCamera";
  return "errGeneric";
}

export function requestErrorKey(error: unknown): "errTooLarge" | "errUpstream" {
  return error instanceof ApiError && error.status === 400 ? "errTooLarge" : "errUpstream";
}
