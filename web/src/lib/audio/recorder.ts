const CANDIDATES = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/ogg"];

/** The first container the platform's recorder takes, or null when it has none or cannot say. */
export function preferredRecordingMime(): string | null {
  if (typeof MediaRecorder === "undefined" || typeof MediaRecorder.isTypeSupported !== "function") return null;
  for (const mime of CANDIDATES) {
    try {
      if (MediaRecorder.isTypeSupported(mime)) return mime;
    } catch {
      // a type the platform cannot test counts as unsupported
    }
  }
  return null;
}

export function createRecorder(stream: MediaStream): MediaRecorder {
  const mimeType = preferredRecordingMime();
  return mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream);
}
