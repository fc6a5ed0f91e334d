import { isDesktopShell } from "../../../lib/bridge.ts";
import { cameraStrategy, filePickerStrategy, type PlatformInput } from "../../../lib/platform.ts";

export interface PendingImage {
  /** The data after the comma of a data URL. */
  base64: string;
  mimeType: string;
  label: "Photo" | "Screenshot";
}

export interface PendingFile {
  name: string;
  content: string;
}

/** One of each at most; a new one replaces the old, the next turn takes both. */
export interface PendingAttachments {
  image: PendingImage | null;
  file: PendingFile | null;
}

export const FILE_CHARACTER_LIMIT = 8000;
export const PHOTO_CAPTURE = { maxWidth: 1280, quality: 0.8 } as const;
export const SCREENSHOT_CAPTURE = { maxWidth: 1920, quality: 0.75 } as const;
export const TEXT_FILE_EXTENSIONS = ["txt", "md", "csv", "json", "py", "js", "ts", "html", "css", "xml"] as const;
const TEXT_FILE_ACCEPT = [...TEXT_FILE_EXTENSIONS.map((ext) => `.${ext}`), "text/*"].join(",");
// A camera or a shared screen that never starts must not hold the device forever.
const METADATA_WAIT_MS = 10_000;

export interface AttachmentStore {
  get(): PendingAttachments;
  subscribe(listener: () => void): () => void;
  /** Null drops the one kind only. */
  setImage(image: PendingImage | null): void;
  setFile(file: PendingFile | null): void;
  clear(): void;
  /** Hands both attachments to a turn and forgets them. */
  take(): PendingAttachments;
}

const NONE: PendingAttachments = { image: null, file: null };

export function createAttachmentStore(): AttachmentStore {
  let state = NONE;
  const listeners = new Set<() => void>();
  const set = (next: PendingAttachments) => {
    state = next;
    listeners.forEach((listener) => listener());
  };
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setImage: (image) => set({ ...state, image }),
    setFile: (file) => set({ ...state, file }),
    clear: () => set(NONE),
    take() {
      const taken = state;
      if (taken !== NONE) set(NONE);
      return taken;
    },
  };
}

export type ChipKey = "attachment.photoReady" | "attachment.screenshotReady";

/** The chip's text: the image's when one is pending, else the file's name; null when nothing is. */
export function chipText(pending: PendingAttachments, t: (key: ChipKey) => string): string | null {
  if (pending.image) return t(pending.image.label === "Photo" ? "attachment.photoReady" : "attachment.screenshotReady");
  return pending.file?.name ?? null;
}

/** The first `limit` characters, never splitting a character written as two code units. */
export function firstCharacters(text: string, limit = FILE_CHARACTER_LIMIT): string {
  if (text.length <= limit) return text;
  let end = 0;
  for (let count = 0; count < limit && end < text.length; count++) {
    const code = text.charCodeAt(end);
    end += code >= 0xd800 && code <= 0xdbff && end + 1 < text.length ? 2 : 1;
  }
  return text.slice(0, end);
}

/** The drawn frame's size: at most `maxWidth` wide, the aspect ratio kept. */
export function frameSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  const drawnWidth = Math.min(width, maxWidth);
  return { width: drawnWidth, height: Math.round((height * drawnWidth) / width) };
}

/** The data part of a data URL; empty when there is none. */
export function dataPart(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}

export interface CaptureSettings {
  maxWidth: number;
  quality: number;
}

/** What the attachments reach outside themselves; tests give stand-ins. */
export interface AttachmentDeps {
  platform(): PlatformInput;
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  getDisplayMedia(constraints: DisplayMediaStreamOptions): Promise<MediaStream>;
  /** One frame of the stream as a JPEG data URL. */
  grabFrame(stream: MediaStream, settings: CaptureSettings): Promise<string>;
  /** A file the user picks through a hidden file input; null when none was picked. */
  pickFile(accept: string): Promise<File | null>;
  openTextDialog(): Promise<string | null>;
  readTextFile(path: string): Promise<string>;
}

async function captureStream(
  store: AttachmentStore,
  open: () => Promise<MediaStream>,
  settings: CaptureSettings,
  label: PendingImage["label"],
  deps: AttachmentDeps,
): Promise<void> {
  let stream: MediaStream;
  try {
    stream = await open();
  } catch {
    return; // refused or no device: nothing pending, nothing shown
  }
  try {
    const base64 = dataPart(await deps.grabFrame(stream, settings));
    if (base64) store.setImage({ base64, mimeType: "image/jpeg", label });
  } catch {
    // a frame that could not be drawn leaves nothing pending
  } finally {
    stream.getTracks().forEach((track) => track.stop());
  }
}

export function takePhoto(store: AttachmentStore, deps: AttachmentDeps = browserDeps): Promise<void> {
  return captureStream(store, () => deps.getUserMedia({ video: true }), PHOTO_CAPTURE, "Photo", deps);
}

export function takeScreenshot(store: AttachmentStore, deps: AttachmentDeps = browserDeps): Promise<void> {
  return captureStream(store, () => deps.getDisplayMedia({ video: true }), SCREENSHOT_CAPTURE, "Screenshot", deps);
}

export async function attachPhoto(store: AttachmentStore, deps: AttachmentDeps = browserDeps): Promise<void> {
  if (cameraStrategy(deps.platform()) === "media-devices") return takePhoto(store, deps);
  try {
    const file = await deps.pickFile("image/*");
    if (!file) return;
    const base64 = dataPart(await readAsDataUrl(file));
    if (base64) store.setImage({ base64, mimeType: file.type || "image/jpeg", label: "Photo" });
  } catch {
    // an unreadable file leaves nothing pending
  }
}

export async function attachTextFile(store: AttachmentStore, deps: AttachmentDeps = browserDeps): Promise<void> {
  try {
    if (filePickerStrategy(deps.platform()) === "native-dialog") {
      const path = await deps.openTextDialog();
      if (!path) return;
      const text = await deps.readTextFile(path);
      store.setFile({ name: path.slice(path.lastIndexOf("/") + 1), content: firstCharacters(text) });
      return;
    }
    const file = await deps.pickFile(TEXT_FILE_ACCEPT);
    if (file) store.setFile({ name: file.name, content: firstCharacters(await file.text()) });
  } catch {
    // dialog, picker and read failures are silent
  }
}

export function clearAttachments(store: AttachmentStore): void {
  store.clear();
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function pickWithInput(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.hidden = true;
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener("change", () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => done(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

async function grabVideoFrame(stream: MediaStream, { maxWidth, quality }: CaptureSettings): Promise<string> {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.srcObject = stream;
  try {
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no video")), METADATA_WAIT_MS);
      video.onloadedmetadata = () => {
        clearTimeout(timer);
        resolve();
      };
    });
    await video.play();
    if (!video.videoWidth || !video.videoHeight) return "";
    const { width, height } = frameSize(video.videoWidth, video.videoHeight, maxWidth);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return "";
    context.drawImage(video, 0, 0, width, height);
    return canvas.toDataURL("image/jpeg", quality);
  } finally {
    video.pause();
    video.srcObject = null;
  }
}

export const browserDeps: AttachmentDeps = {
  platform: () => ({ userAgent: navigator.userAgent, hasDesktopShell: isDesktopShell() }),
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  getDisplayMedia: (constraints) => navigator.mediaDevices.getDisplayMedia(constraints),
  grabFrame: grabVideoFrame,
  pickFile: pickWithInput,
  async openTextDialog() {
    const { open } = await import("../../../lib/shell/dialog.ts");
    return open({ multiple: false, filters: [{ name: "Text", extensions: [...TEXT_FILE_EXTENSIONS] }] });
  },
  async readTextFile(path) {
    const { readTextFile } = await import("../../../lib/shell/fs.ts");
    return readTextFile(path);
  },
};
