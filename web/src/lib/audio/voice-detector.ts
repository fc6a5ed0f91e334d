import type { VoiceState } from "../voice-state.tsx";
import { buildTranscriptionBody, transcribeRecording, type TranscriptionReply } from "../talk/transcription.ts";
import type { Recorder } from "./recorder.ts";

export const TICK_MS = 33;
export const CALIBRATION_MS = 900;
export const SILENCE_MS = 1100;
export const MIN_RECORDING_BYTES = 500;
export const MIN_UTTERANCE_MS = 250;
export const PUSH_TO_TALK_VOLUME = 0.12;
const QUEUE_POLL_MS = 200;
const CALIBRATED_FLOOR = 0.015;

/** The part of the Talk screen's loop state that detection and push-to-talk read and write. */
export interface DetectionState {
  voiceState: VoiceState;
  paused: boolean;
  muted: boolean;
  microphone: MediaStream | null;
  analyser: Pick<AnalyserNode, "fftSize" | "getFloatTimeDomainData"> | null;
  audioContext: BaseAudioContext | null;
  noiseFloor: number;
  liveAmplitude: { current: number };
  playbackVolume: { current: number };
  detectionTimer: ReturnType<typeof setTimeout> | null;
  silenceTimer: ReturnType<typeof setTimeout> | null;
  detectionRecorder: Recorder | null;
  pushToTalkHeld: boolean;
  pushToTalkRecorder: Recorder | null;
  queuedUtterance: string | null;
}

export type PushToTalkPill = "recording" | "queued" | null;

export interface DetectorDeps {
  /** The loop's one way to change the state: it publishes every change. */
  setVoiceState(next: VoiceState): void;
  askAssistant(text: string): Promise<void>;
  /** stop_speech inside the shell; never waited for. */
  stopSpeech(): void;
  track(name: string, properties?: Record<string, unknown>): void;
  /** The context is the loop's own, for recorders that take samples with Web Audio. */
  createRecorder(stream: MediaStream, context: BaseAudioContext | null): Recorder;
  onSamples(samples: Float32Array): void;
  showError(message: string | null): void;
  setTranscript(text: string): void;
  setPushToTalkPill(pill: PushToTalkPill): void;
  transcribeFailed(status: number): string;
  transcriptionUnreachable(): string;
  now?: () => number;
}

export function computeRms(frame: ArrayLike<number>): number {
  const n = frame.length;
  if (n === 0) return 0;
  let sum = 0;
  for (let i = 0; i < n; i++) sum += frame[i]! * frame[i]!;
  return Math.sqrt(sum / n);
}

export function speechThreshold(noiseFloor: number): number {
  return Math.max(0.03, 2.5 * noiseFloor);
}

interface Run {
  inSpeech: boolean;
  speechStart: number;
  calibration: number;
  buffer: Float32Array<ArrayBuffer>;
}

export interface VoiceDetector {
  /** Start detection: one run at a time; a waiting push-to-talk text is sent first. */
  start(): void;
  /** Pause: cancels both timers and stops a running detection recording (its result is then discarded). */
  halt(): void;
  /** Stops a running detection recording, handled like any ended recording. */
  stopRecording(): void;
  /** Sends a waiting push-to-talk text; false when none waits. */
  takeQueuedUtterance(): boolean;
  pushToTalkDown(repeat: boolean): void;
  pushToTalkUp(): void;
}

export function createVoiceDetector(state: DetectionState, deps: DetectorDeps): VoiceDetector {
  const now = deps.now ?? (() => performance.now());
  let run: Run | null = null;

  const pillNow = (): PushToTalkPill =>
    state.pushToTalkHeld ? "recording" : state.queuedUtterance !== null ? "queued" : null;

  function clearSilence() {
    if (state.silenceTimer !== null) clearTimeout(state.silenceTimer);
    state.silenceTimer = null;
  }

  function cancelTick() {
    if (state.detectionTimer !== null) clearTimeout(state.detectionTimer);
    state.detectionTimer = null;
  }

  function stopRecording() {
    const recorder = state.detectionRecorder;
    if (recorder && recorder.state === "recording") {
      try {
        recorder.stop();
      } catch {
        // already stopping
      }
    }
  }

  function takeQueuedUtterance(): boolean {
    const text = state.queuedUtterance;
    if (text === null) return false;
    state.queuedUtterance = null;
    deps.setPushToTalkPill(pillNow());
    deps.setVoiceState("thinking");
    deps.track("message_sent");
    void deps.askAssistant(text).catch(() => {});
    return true;
  }

  function start() {
    if (state.paused || state.voiceState !== "listening" || !state.analyser) return;
    if (takeQueuedUtterance()) return;
    cancelTick();
    run = {
      inSpeech: false,
      speechStart: 0,
      calibration: state.noiseFloor > CALIBRATED_FLOOR ? CALIBRATION_MS : 0,
      buffer: new Float32Array(state.analyser.fftSize),
    };
    state.detectionTimer = setTimeout(tick, TICK_MS);
  }

  function tick() {
    state.detectionTimer = null;
    const current = run;
    const analyser = state.analyser;
    if (!current || state.paused || state.voiceState !== "listening" || !analyser) {
      state.liveAmplitude.current = 0;
      run = null;
      return;
    }
    analyser.getFloatTimeDomainData(current.buffer);
    const rms = computeRms(current.buffer);
    state.liveAmplitude.current = rms;

    if (current.calibration < CALIBRATION_MS) {
      state.noiseFloor = 0.9 * state.noiseFloor + 0.1 * rms;
      current.calibration += TICK_MS;
    } else if (rms > speechThreshold(state.noiseFloor)) {
      clearSilence();
      if (!current.inSpeech) {
        current.inSpeech = true;
        current.speechStart = now();
        deps.stopSpeech();
        const busy = state.detectionRecorder !== null && state.detectionRecorder.state === "recording";
        if (!state.muted && state.microphone && !busy) startDetectionRecording(state.microphone, current.speechStart);
      }
    } else {
      state.noiseFloor = 0.98 * state.noiseFloor + 0.02 * rms;
      if (current.inSpeech && state.silenceTimer === null) {
        state.silenceTimer = setTimeout(() => {
          current.inSpeech = false;
          state.silenceTimer = null;
          stopRecording();
        }, SILENCE_MS);
      }
    }
    state.detectionTimer = setTimeout(tick, TICK_MS);
  }

  function record(stream: MediaStream, onStopped: (recording: Blob, mimeType: string) => void): Recorder {
    // Each recording keeps its own chunks, so a new one never empties a list still being joined.
    const chunks: Blob[] = [];
    const recorder = deps.createRecorder(stream, state.audioContext);
    recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0) chunks.push(event.data);
    };
    recorder.onstop = () => {
      const mimeType = recorder.mimeType || "";
      // A single chunk of the right type is the recording itself (the sample recorder's WAV keeps its samples).
      const [only] = chunks;
      const recording =
        chunks.length === 1 && only!.type === mimeType ? only! : new Blob(chunks, mimeType ? { type: mimeType } : {});
      chunks.length = 0;
      onStopped(recording, mimeType);
    };
    recorder.start();
    return recorder;
  }

  function startDetectionRecording(stream: MediaStream, speechStart: number) {
    try {
      state.detectionRecorder = record(stream, (recording, mimeType) => {
        void handleDetectionRecording(recording, mimeType, now() - speechStart);
      });
    } catch (error) {
      console.warn("[vad] recorder failed:", error);
      state.detectionRecorder = null;
    }
  }

  async function upload(recording: Blob, mimeType: string): Promise<Response> {
    const context = state.audioContext;
    if (!context) throw new Error("no audio context");
    const body = await buildTranscriptionBody(recording, mimeType, context, deps.onSamples);
    return transcribeRecording(body);
  }

  async function readText(response: Response): Promise<string> {
    const reply = (await response.json()) as TranscriptionReply | null;
    return typeof reply?.text === "string" ? reply.text.trim() : "";
  }

  async function handleDetectionRecording(recording: Blob, mimeType: string, duration: number) {
    if (recording.size < MIN_RECORDING_BYTES || duration < MIN_UTTERANCE_MS || state.voiceState !== "listening") {
      return;
    }
    try {
      const response = await upload(recording, mimeType);
      if (!response.ok) {
        console.warn(`[vad] transcribe ${response.status}`);
        response.body?.cancel().catch(() => {});
        deps.showError(deps.transcribeFailed(response.status));
        return;
      }
      const text = await readText(response);
      if (!text || state.voiceState !== "listening") return;
      deps.showError(null);
      deps.setVoiceState("thinking");
      deps.setTranscript(text);
      deps.track("message_sent");
      await deps.askAssistant(text);
    } catch (error) {
      console.error("[transcribe] error:", error);
      deps.showError(deps.transcriptionUnreachable());
    }
  }

  function pushToTalkDown(repeat: boolean) {
    if (repeat || state.pushToTalkHeld || !state.microphone || !state.audioContext) return;
    state.pushToTalkHeld = true;
    deps.setPushToTalkPill("recording");
    state.playbackVolume.current = PUSH_TO_TALK_VOLUME;
    try {
      state.pushToTalkRecorder = record(state.microphone, (recording, mimeType) => {
        state.pushToTalkHeld = false;
        state.playbackVolume.current = 1;
        deps.setPushToTalkPill(pillNow());
        void handlePushToTalkRecording(recording, mimeType);
      });
    } catch (error) {
      console.warn("[ptt] recorder failed:", error);
      state.pushToTalkRecorder = null;
      state.pushToTalkHeld = false;
      state.playbackVolume.current = 1;
      deps.setPushToTalkPill(pillNow());
    }
  }

  function pushToTalkUp() {
    const recorder = state.pushToTalkRecorder;
    if (!state.pushToTalkHeld || !recorder || recorder.state !== "recording") return;
    try {
      recorder.stop();
    } catch {
      // already stopping
    }
  }

  function queue(text: string) {
    state.queuedUtterance = text;
    deps.setPushToTalkPill(pillNow());
    deps.setTranscript(text);
    const poll = setInterval(() => {
      if (state.queuedUtterance === null) {
        clearInterval(poll);
      } else if (state.voiceState === "listening") {
        clearInterval(poll);
        takeQueuedUtterance();
      }
    }, QUEUE_POLL_MS);
  }

  async function handlePushToTalkRecording(recording: Blob, mimeType: string) {
    if (recording.size < MIN_RECORDING_BYTES) return;
    try {
      const response = await upload(recording, mimeType);
      if (!response.ok) {
        response.body?.cancel().catch(() => {});
        return;
      }
      const text = await readText(response);
      if (!text) return;
      if (state.voiceState === "thinking" || state.voiceState === "speaking") {
        queue(text);
        return;
      }
      deps.setVoiceState("thinking");
      deps.setTranscript(text);
      deps.track("message_sent");
      await deps.askAssistant(text);
    } catch (error) {
      console.error("[ptt] transcribe error:", error);
    }
  }

  function halt() {
    cancelTick();
    clearSilence();
    run = null;
    state.liveAmplitude.current = 0;
    stopRecording();
  }

  return { start, halt, stopRecording, takeQueuedUtterance, pushToTalkDown, pushToTalkUp };
}
