// Meeting transcription in a browser: a shared screen's audio (or the
// microphone) recorded in 15-second pieces, each a complete file of its own,
// transcribed by the main service.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiFetch } from "../../../lib/api-client.ts";

export const PIECE_MS = 15_000;
const BLOCK_MS = 1_000;
const MIN_PIECE_BYTES = 1_000;

function recordingType(): string {
  const can = (mime: string) => {
    try {
      return MediaRecorder.isTypeSupported(mime);
    } catch {
      return false;
    }
  };
  if (can("audio/webm;codecs=opus")) return "audio/webm;codecs=opus";
  if (can("audio/webm")) return "audio/webm";
  return "audio/ogg";
}

async function openMeetingStream(): Promise<MediaStream> {
  const devices = navigator.mediaDevices;
  if (typeof devices?.getDisplayMedia === "function") {
    try {
      const display = await devices.getDisplayMedia({ audio: true, video: false });
      for (const track of display.getVideoTracks()) {
        track.stop();
        display.removeTrack(track);
      }
      if (display.getAudioTracks().length > 0) return display;
      for (const track of display.getTracks()) track.stop();
    } catch {
      // no shared screen: the microphone instead
    }
  }
  return devices.getUserMedia({ audio: true });
}

export interface MeetingTranscription {
  startTranscription: () => Promise<void>;
  stopTranscription: () => Promise<string>;
  clearTranscript: () => void;
  transcript: string;
  isTranscribing: boolean;
  error: string | null;
}

export function useMeetingTranscription(): MeetingTranscription {
  const [isTranscribing, setIsTranscribing] = useState(false);
  const [transcript, setTranscriptState] = useState("");
  const [error, setError] = useState<string | null>(null);
  const transcriptRef = useRef("");
  const streamRef = useRef<MediaStream | null>(null);
  const recorderRef = useRef<MediaRecorder | null>(null);
  const blocksRef = useRef<Blob[]>([]);
  const timerRef = useRef<ReturnType<typeof setInterval> | null>(null);
  const activeRef = useRef(false);

  const setTranscript = useCallback((text: string) => {
    transcriptRef.current = text;
    setTranscriptState(text);
  }, []);

  const sendPiece = useCallback(
    async (type: string) => {
      if (blocksRef.current.length === 0) return;
      const body = new Blob(blocksRef.current, { type });
      blocksRef.current = [];
      if (body.size < MIN_PIECE_BYTES) return;
      try {
        const res = await apiFetch("/api/transcribe", { method: "POST", headers: { "content-type": type }, body });
        if (!res.ok) return;
        const reply = (await res.json()) as { text?: unknown } | null;
        const text = typeof reply?.text === "string" ? reply.text : "";
        if (text) setTranscript(transcriptRef.current ? `${transcriptRef.current} ${text}` : text);
      } catch {
        // a lost piece leaves no trace
      }
    },
    [setTranscript],
  );

  const startRecorder = useCallback((stream: MediaStream, type: string) => {
    const recorder = new MediaRecorder(stream, { mimeType: type });
    recorder.ondataavailable = (e) => {
      if (e.data && e.data.size > 0) blocksRef.current.push(e.data);
    };
    recorder.start(BLOCK_MS);
    recorderRef.current = recorder;
    return recorder;
  }, []);

  const startTranscription = useCallback(async () => {
    if (activeRef.current) return;
    setError(null);
    let stream: MediaStream;
    try {
      stream = await openMeetingStream();
    } catch (e) {
      setError(e instanceof Error ? e.message : "Permission denied");
      return;
    }
    streamRef.current = stream;
    activeRef.current = true;
    blocksRef.current = [];
    const type = recordingType();
    startRecorder(stream, type);
    setIsTranscribing(true);
    timerRef.current = setInterval(() => {
      const recorder = recorderRef.current;
      if (!activeRef.current || !recorder) return;
      recorder.onstop = () => {
        void sendPiece(type).then(() => {
          if (activeRef.current && streamRef.current) startRecorder(streamRef.current, type);
        });
      };
      recorder.stop();
    }, PIECE_MS);
  }, [sendPiece, startRecorder]);

  const stopTranscription = useCallback(async () => {
    if (!activeRef.current) return transcriptRef.current;
    activeRef.current = false;
    if (timerRef.current !== null) clearInterval(timerRef.current);
    timerRef.current = null;
    const recorder = recorderRef.current;
    if (recorder && recorder.state === "recording") {
      await new Promise<void>((resolve) => {
        recorder.onstop = () => void sendPiece(recorder.mimeType || "audio/webm").then(resolve);
        recorder.stop();
      });
    }
    for (const track of streamRef.current?.getTracks() ?? []) track.stop();
    streamRef.current = null;
    recorderRef.current = null;
    setIsTranscribing(false);
    return transcriptRef.current;
  }, [sendPiece]);

  const clearTranscript = useCallback(() => setTranscript(""), [setTranscript]);

  // Leaving the page ends the recording without sending what is left.
  useEffect(
    () => () => {
      activeRef.current = false;
      if (timerRef.current !== null) clearInterval(timerRef.current);
      const recorder = recorderRef.current;
      if (recorder && recorder.state === "recording") {
        recorder.onstop = null;
        recorder.stop();
      }
      for (const track of streamRef.current?.getTracks() ?? []) track.stop();
    },
    [],
  );

  return { startTranscription, stopTranscription, clearTranscript, transcript, isTranscribing, error };
}
