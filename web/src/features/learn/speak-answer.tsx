// An answer said aloud: recorded from the microphone, sent as 16 kHz samples, scored against the card.
import { useEffect, useRef, useState } from "react";
import { createRecorder, detachMicrophone, type Recorder } from "../../lib/audio/recorder.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { resampleTo16k, transcribeRecording, type TranscriptionReply } from "../../lib/talk/transcription.ts";
import { useLearnText } from "./learn-text.ts";
import { scoreSpokenAnswer } from "./spoken-score.ts";

export const SHORTEST_RECORDING_BYTES = 500;

export function speechAnswersAvailable(): boolean {
  return (
    getAccessToken() !== null &&
    typeof navigator !== "undefined" &&
    typeof navigator.mediaDevices?.getUserMedia === "function" &&
    typeof MediaRecorder !== "undefined" &&
    typeof AudioContext !== "undefined"
  );
}

export interface SpokenResult {
  transcript: string;
  ok: boolean;
  score: number;
}

export interface SpeakAnswerProps {
  answer: string;
  ignoreDiacritics: boolean;
  onResult: (result: SpokenResult) => void;
  onUnavailable: () => void;
}

function littleEndian(samples: Float32Array): ArrayBuffer {
  const out = new ArrayBuffer(samples.length * 4);
  const view = new DataView(out);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i]!, true);
  return out;
}

type Phase = "idle" | "recording" | "scoring";

export function SpeakAnswer({ answer, ignoreDiacritics, onResult, onUnavailable }: SpeakAnswerProps) {
  const t = useLearnText();
  const [phase, setPhase] = useState<Phase>("idle");
  const [note, setNote] = useState<"" | "speakTooShort" | "speakNoSpeech">("");
  const live = useRef(true);
  const stream = useRef<MediaStream | null>(null);
  const recorder = useRef<Recorder | null>(null);
  const chunks = useRef<Blob[]>([]);
  const latest = useRef({ onResult, onUnavailable });
  useEffect(() => {
    latest.current = { onResult, onUnavailable };
  });
  const release = () => {
    if (stream.current) detachMicrophone(stream.current);
    stream.current?.getTracks().forEach((track) => track.stop());
    stream.current = null;
  };
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (recorder.current?.state === "recording") recorder.current.stop();
      release();
    };
  }, []);

  const giveUp = () => {
    release();
    if (live.current) latest.current.onUnavailable();
  };

  const score = async (recording: Blob, context: AudioContext) => {
    try {
      const samples = await resampleTo16k(recording, context);
      const response = await transcribeRecording({
        method: "POST",
        headers: { "Content-Type": "application/octet-stream" },
        body: littleEndian(samples),
      });
      if (!response.ok) return giveUp();
      const reply = (await response.json()) as TranscriptionReply;
      if (!live.current) return;
      const transcript = (reply.text ?? "").trim();
      if (!transcript) {
        setNote("speakNoSpeech");
        setPhase("idle");
        return;
      }
      latest.current.onResult({ transcript, ...scoreSpokenAnswer(answer, transcript, { ignoreDiacritics }) });
    } catch {
      giveUp();
    } finally {
      void context.close().catch(() => {});
    }
  };

  const start = async () => {
    setNote("");
    let media: MediaStream;
    try {
      media = await navigator.mediaDevices.getUserMedia({
        audio: {
          echoCancellation: true,
          noiseSuppression: true,
          autoGainControl: true,
          channelCount: 1,
          sampleRate: 16000,
        },
      });
    } catch {
      return giveUp();
    }
    if (!live.current) return media.getTracks().forEach((track) => track.stop());
    stream.current = media;
    // The recorder records through this context where the platform's own recorder writes nothing.
    const context = new AudioContext();
    let made: Recorder;
    try {
      made = createRecorder(media, context);
    } catch {
      void context.close().catch(() => {});
      return giveUp();
    }
    chunks.current = [];
    made.ondataavailable = ({ data }) => {
      if (data.size > 0) chunks.current.push(data);
    };
    made.onstop = () => {
      release();
      const recording = new Blob(chunks.current, { type: made.mimeType });
      if (!live.current || recording.size < SHORTEST_RECORDING_BYTES) {
        void context.close().catch(() => {});
        if (!live.current) return;
        setNote("speakTooShort");
        setPhase("idle");
        return;
      }
      setPhase("scoring");
      void score(recording, context);
    };
    recorder.current = made;
    made.start();
    setPhase("recording");
  };

  return (
    <div className="mb-4 rounded-xl border border-white/10 bg-zinc-950 p-4">
      <p className="text-xs tracking-widest text-zinc-400 uppercase">{t("speakTitle")}</p>
      <button
        type="button"
        disabled={phase === "scoring"}
        onClick={() => (phase === "recording" ? recorder.current?.stop() : void start())}
        className={`mt-3 rounded-full px-5 py-2 text-sm disabled:opacity-60 ${
          phase === "recording" ? "bg-red-500 text-white" : "bg-white text-black"
        }`}
      >
        {phase === "recording" ? t("speakStop") : phase === "scoring" ? t("speakScoring") : t("speakStart")}
      </button>
      {note && (
        <p role="status" className="mt-3 text-xs text-amber-300">
          {t(note)}
        </p>
      )}
    </div>
  );
}
