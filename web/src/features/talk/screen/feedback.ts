import { apiFetch } from "../../../lib/api-client.ts";
import { attachMicrophone, createRecorder, type Recorder } from "../../../lib/audio/recorder.ts";
import { computeRms, MIN_RECORDING_BYTES, TICK_MS, type DetectionState } from "../../../lib/audio/voice-detector.ts";
import {
  buildTranscriptionBody,
  transcribeRecording,
  type TranscriptionReply,
} from "../../../lib/talk/transcription.ts";
import type { VoiceState } from "../../../lib/voice-state.tsx";
import type { ChatMessage } from "./startup.ts";
import { MIC_CONSTRAINTS } from "../loop/talk-loop.ts";

export type FeedbackType = "bug" | "idea" | "question";
export const FEEDBACK_TYPES: readonly FeedbackType[] = ["bug", "idea", "question"];

export interface FeedbackReport {
  type: FeedbackType;
  message: string;
  /** Left out when the conversation has not begun. */
  context?: ChatMessage[];
  voice_state: VoiceState;
}

export const FEEDBACK_CONTEXT_MESSAGES = 6;
export const FEEDBACK_SENT_MS = 2500;
export const DICTATION_LOUD_RMS = 0.025;
export const DICTATION_SILENCE_MS = 1200;

export function feedbackReport(
  type: FeedbackType,
  message: string,
  history: readonly ChatMessage[],
  voiceState: VoiceState,
): FeedbackReport {
  const report: FeedbackReport = { type, message, voice_state: voiceState };
  if (history.length > 0) report.context = history.slice(-FEEDBACK_CONTEXT_MESSAGES);
  return report;
}

/** True only when the service took the report (a 2xx answer); a network failure is false too. */
export async function submitFeedback(report: FeedbackReport): Promise<boolean> {
  try {
    const response = await apiFetch("/api/feedback", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(report),
    });
    response.body?.cancel().catch(() => {});
    return response.ok;
  } catch {
    return false;
  }
}

/** The Talk screen's microphone, shared with dictation: dictation opens it when the screen has none yet. */
export type SharedAudio = Pick<DetectionState, "microphone" | "audioContext" | "analyser">;

export interface DictationDeps {
  audio: SharedAudio;
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createAudioContext(): AudioContext;
  createRecorder(stream: MediaStream, context: BaseAudioContext | null): Recorder;
  /** The heard text of one recording, or null when nothing came back. */
  transcribe(recording: Blob, mimeType: string, audioContext: BaseAudioContext): Promise<string | null>;
  onText(text: string): void;
  onDictatingChange(dictating: boolean): void;
}

export interface FeedbackDictation {
  readonly dictating: boolean;
  /** Starts dictating, or stops when already dictating. */
  dictateFeedback(): Promise<void>;
  stopFeedbackDictation(): void;
}

export function createFeedbackDictation(deps: DictationDeps): FeedbackDictation {
  let dictating = false;
  let starting = false;
  let loop: ReturnType<typeof setInterval> | null = null;
  let silenceTimer: ReturnType<typeof setTimeout> | null = null;
  let recorder: Recorder | null = null;

  const setDictating = (on: boolean) => {
    if (dictating === on) return;
    dictating = on;
    deps.onDictatingChange(on);
  };

  async function ensureMicrophone(): Promise<boolean> {
    const { audio } = deps;
    if (audio.microphone && audio.audioContext && audio.analyser) return true;
    try {
      const stream = await deps.getUserMedia(MIC_CONSTRAINTS);
      const context = deps.createAudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 512;
      attachMicrophone(stream, context).source.connect(analyser);
      audio.microphone = stream;
      audio.audioContext = context;
      audio.analyser = analyser;
      return true;
    } catch {
      return false;
    }
  }

  function startRecorder(stream: MediaStream, context: BaseAudioContext) {
    const pieces: Blob[] = [];
    const own = deps.createRecorder(stream, context);
    own.ondataavailable = (event) => {
      if (event.data.size > 0) pieces.push(event.data);
    };
    own.onstop = () => {
      const mimeType = own.mimeType || "audio/webm";
      const recording = new Blob(pieces, { type: mimeType });
      if (recording.size < MIN_RECORDING_BYTES) return;
      deps
        .transcribe(recording, mimeType, context)
        .then((text) => {
          if (text) deps.onText(text);
        })
        .catch(() => {});
    };
    own.start();
    recorder = own;
  }

  function endUtterance() {
    silenceTimer = null;
    const running = recorder;
    recorder = null;
    if (running && running.state !== "inactive") running.stop();
  }

  function tick() {
    const { analyser, microphone, audioContext } = deps.audio;
    if (!analyser || !microphone || !audioContext) return;
    const frame = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(frame);
    if (computeRms(frame) > DICTATION_LOUD_RMS) {
      if (silenceTimer) {
        clearTimeout(silenceTimer);
        silenceTimer = null;
      }
      if (!recorder) startRecorder(microphone, audioContext);
    } else if (recorder && !silenceTimer) {
      silenceTimer = setTimeout(endUtterance, DICTATION_SILENCE_MS);
    }
  }

  function stopFeedbackDictation() {
    if (loop) clearInterval(loop);
    loop = null;
    if (silenceTimer) clearTimeout(silenceTimer);
    silenceTimer = null;
    const running = recorder;
    recorder = null;
    if (running && running.state !== "inactive") running.stop();
    setDictating(false);
  }

  return {
    get dictating() {
      return dictating;
    },
    async dictateFeedback() {
      if (dictating) return stopFeedbackDictation();
      if (starting) return;
      starting = true;
      const ready = await ensureMicrophone();
      starting = false;
      if (!ready) return;
      setDictating(true);
      loop = setInterval(tick, TICK_MS);
    },
    stopFeedbackDictation,
  };
}

/** One dictated recording through the transcription service, without the voice's mood. */
export async function transcribeDictation(
  recording: Blob,
  mimeType: string,
  audioContext: BaseAudioContext,
): Promise<string | null> {
  const response = await transcribeRecording(await buildTranscriptionBody(recording, mimeType, audioContext));
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    return null;
  }
  const reply = (await response.json()) as TranscriptionReply;
  const text = typeof reply.text === "string" ? reply.text.trim() : "";
  return text || null;
}

export const browserDictationDevices: Omit<DictationDeps, "audio" | "onText" | "onDictatingChange"> = {
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  createAudioContext: () => new AudioContext(),
  createRecorder,
  transcribe: transcribeDictation,
};
