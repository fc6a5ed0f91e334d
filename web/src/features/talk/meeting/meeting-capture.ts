// Meeting capture inside the desktop shell: the native side records both
// sides of the call and transcribes them; the page follows its two events.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiFetch } from "../../../lib/api-client.ts";
import { invokeNative, isDesktopShell, listenNative } from "../../../lib/bridge.ts";

export interface TranscriptSegment {
  speaker: string;
  text: string;
  timestamp?: number;
}

export interface MeetingTranscript {
  segments: TranscriptSegment[];
}

export const SCREEN_RECORDING_TEXT = "Screen recording permission required. Open System Settings to grant access.";
const PERMISSION_PATTERN = /permission|denied|screen.record/i;

export const segmentLine = (s: TranscriptSegment) => `${s.speaker}: ${s.text}`;

/**
 * The speech-service key for the native side; "" on any failure, so the shell
 * falls back to its own environment. The key is handed on and never logged or kept.
 */
export async function fetchSttKey(fetcher: typeof apiFetch = apiFetch): Promise<string> {
  try {
    const res = await fetcher("/stt-key");
    if (!res.ok) return "";
    const body = (await res.json()) as { key?: unknown } | null;
    return typeof body?.key === "string" ? body.key : "";
  } catch {
    return "";
  }
}

const failureText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface NativeMeetingCapture {
  isSupported: boolean;
  isCapturing: boolean;
  transcript: string;
  /** The transcript outside the render cycle: always the latest text. */
  transcriptRef: { readonly current: string };
  startCapture: () => Promise<void>;
  stopCapture: () => Promise<void>;
  clearTranscript: () => void;
  error: string | null;
}

export function useNativeMeetingCapture(): NativeMeetingCapture {
  const isSupported = isDesktopShell();
  const [isCapturing, setIsCapturingState] = useState(false);
  const [transcript, setTranscriptState] = useState("");
  const [error, setError] = useState<string | null>(null);
  const transcriptRef = useRef("");
  const capturingRef = useRef(false);
  const startingRef = useRef(false);
  const stoppingRef = useRef<Promise<void> | null>(null);
  const unlistenRef = useRef<Array<() => void>>([]);
  const readyWaiters = useRef<Array<() => void>>([]);
  const mounted = useRef(true);

  const setTranscript = useCallback((text: string) => {
    transcriptRef.current = text;
    setTranscriptState(text);
  }, []);

  const setCapturing = useCallback((on: boolean) => {
    capturingRef.current = on;
    setIsCapturingState(on);
    if (!on) for (const resolve of readyWaiters.current.splice(0)) resolve();
  }, []);

  const removeListeners = useCallback(() => {
    for (const unlisten of unlistenRef.current.splice(0)) {
      try {
        unlisten();
      } catch {
        // already gone with the page's listener table
      }
    }
  }, []);

  const registerListeners = useCallback(async () => {
    removeListeners();
    const onSegment = await listenNative<TranscriptSegment>("meeting_segment", ({ payload }) => {
      const line = segmentLine(payload);
      setTranscript(transcriptRef.current ? `${transcriptRef.current}\n${line}` : line);
    });
    unlistenRef.current.push(onSegment);
    const onReady = await listenNative<MeetingTranscript>("meeting_transcript_ready", ({ payload }) => {
      const whole = (payload?.segments ?? []).map(segmentLine).join("\n");
      if (whole) setTranscript(whole);
      setCapturing(false);
    });
    unlistenRef.current.push(onReady);
    if (!mounted.current) removeListeners();
  }, [removeListeners, setCapturing, setTranscript]);

  // A reload during a meeting: the shell is still capturing, so the page follows it again.
  useEffect(() => {
    mounted.current = true;
    if (isSupported) {
      void (async () => {
        try {
          const status = await invokeNative<string>("get_capture_status");
          if (!mounted.current || capturingRef.current || startingRef.current) return;
          if (status === "capturing" || status === "paused") {
            await registerListeners();
            if (mounted.current) setCapturing(true);
          }
        } catch {
          // no status: the page starts idle
        }
      })();
    }
    return () => {
      mounted.current = false;
      removeListeners();
    };
  }, [isSupported, registerListeners, removeListeners, setCapturing]);

  const startCapture = useCallback(async () => {
    if (!isSupported || capturingRef.current || startingRef.current) return;
    startingRef.current = true;
    try {
      setError(null);
      const googleSttKey = await fetchSttKey();
      try {
        await invokeNative("start_meeting_capture", { googleSttKey });
        await registerListeners();
        setCapturing(true);
      } catch (e) {
        const text = failureText(e);
        if (PERMISSION_PATTERN.test(text)) {
          setError(SCREEN_RECORDING_TEXT);
          invokeNative("open_screen_recording_settings").catch(() => {});
        } else {
          setError(text);
        }
      }
    } finally {
      startingRef.current = false;
    }
  }, [isSupported, registerListeners, setCapturing]);

  const stopCapture = useCallback(async () => {
    if (!isSupported || !capturingRef.current) return;
    // A second stop while the last audio is transcribed waits for the same end.
    if (stoppingRef.current) return stoppingRef.current;
    // Registered before the command, so a ready event that beats its answer is not missed.
    const ended = new Promise<void>((resolve) => readyWaiters.current.push(resolve));
    const stopping = (async () => {
      try {
        await invokeNative("stop_meeting_capture");
      } catch (e) {
        setError(failureText(e));
        setCapturing(false);
        removeListeners();
        return;
      }
      await ended;
    })();
    stoppingRef.current = stopping;
    try {
      await stopping;
    } finally {
      stoppingRef.current = null;
    }
  }, [isSupported, removeListeners, setCapturing]);

  const clearTranscript = useCallback(() => setTranscript(""), [setTranscript]);

  return { isSupported, isCapturing, transcript, transcriptRef, startCapture, stopCapture, clearTranscript, error };
}
