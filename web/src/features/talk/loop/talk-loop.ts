import type { AudioEngine } from "../../../lib/audio/audio-engine.ts";
import { attachMicrophone, detachMicrophone, prepareRecording } from "../../../lib/audio/recorder.ts";
import {
  createVoiceDetector,
  type DetectionState,
  type DetectorDeps,
  type VoiceDetector,
} from "../../../lib/audio/voice-detector.ts";
import type { VoiceEmotion } from "../../../lib/talk/transcription.ts";
import type { VoiceState } from "../../../lib/voice-state.tsx";

export type MicView = null | "browser" | "desktopShell";

/** The Talk screen's one loop state: every step reads and writes it synchronously. */
export interface TalkLoopState extends DetectionState {
  started: boolean;
  micActive: boolean;
  audioEngine: AudioEngine | null;
  micView: MicView;
  sessionId: string;
  voiceEmotion: VoiceEmotion;
  /** Abort controllers of the running turn's reply stream and speech queue. */
  replySignal: AbortController | null;
  speechSignal: AbortController | null;
}

export function createTalkLoopState(): TalkLoopState {
  return {
    voiceState: "idle",
    started: false,
    paused: false,
    muted: false,
    microphone: null,
    analyser: null,
    micActive: false,
    audioEngine: null,
    audioContext: null,
    micView: null,
    sessionId: "",
    queuedUtterance: null,
    pushToTalkHeld: false,
    detectionTimer: null,
    silenceTimer: null,
    detectionRecorder: null,
    pushToTalkRecorder: null,
    noiseFloor: 0.01,
    liveAmplitude: { current: 0 },
    playbackVolume: { current: 1 },
    voiceEmotion: "calm",
    replySignal: null,
    speechSignal: null,
  };
}

/** What the loop reaches outside itself; the hook gives the real ones, tests give stand-ins. */
export interface TalkLoopDeps extends Omit<DetectorDeps, "setVoiceState" | "stopSpeech"> {
  isDesktopShell(): boolean;
  invokeNative<T>(cmd: string): Promise<T>;
  emitNative(event: string, payload: unknown): Promise<void>;
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createEngine(): AudioEngine;
  getSessionId(): string;
  purgeOldConversations(): Promise<void>;
  gatherDesktopContext(): Promise<void>;
  /** Called after every change the screen draws (state, flags, views). */
  onChange(): void;
  /** True where the platform's microphone path lags more the longer a stream is open (WebKitGTK). */
  reopenMicrophoneWhileThinking?(): boolean;
  wait(ms: number): Promise<void>;
}

export const MIC_CONSTRAINTS: MediaStreamConstraints = {
  audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 16000 },
};

export interface TalkLoop {
  readonly state: TalkLoopState;
  readonly detector: VoiceDetector;
  setVoiceState(next: VoiceState): void;
  startDetection(): void;
  startListening(): Promise<void>;
  togglePause(): Promise<void>;
  interruptReply(): void;
  toggleMute(): void;
  retryMicrophone(): Promise<void>;
  closeBrowserMicView(): void;
  openMicSettings(): void;
  unlockAudio(): void;
  pauseFromShell(): void;
  resumeFromShell(): Promise<void>;
  /** Primary action and body tap. */
  primaryAction(): void;
  onShellToggle(): Promise<void>;
  onShellListen(): void;
  onShellStop(): void;
  /** Unmount: timers, microphone tracks and the context. */
  dispose(): void;
}

export function createTalkLoop(deps: TalkLoopDeps, state: TalkLoopState = createTalkLoopState()): TalkLoop {
  const setVoiceState = (next: VoiceState) => {
    if (state.voiceState === next) return;
    state.voiceState = next;
    publish(next);
    deps.onChange();
    if (next === "thinking") void reopenWhileThinking();
  };

  const publish = (word: VoiceState) => {
    if (!deps.isDesktopShell()) return;
    deps.emitNative("orva://voice-state", word).catch(() => {});
  };

  const detector = createVoiceDetector(state, {
    ...deps,
    setVoiceState,
    stopSpeech: () => {
      if (deps.isDesktopShell()) deps.invokeNative("stop_speech").catch(() => {});
    },
  });

  const failedView = (): MicView => (deps.isDesktopShell() ? "desktopShell" : "browser");

  function attach(stream: MediaStream, context: AudioContext) {
    void prepareRecording(context);
    // One source for the detector and every recording, pulled for as long as the stream is open.
    const { source } = attachMicrophone(stream, context);
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    source.connect(analyser);
    state.microphone = stream;
    state.analyser = analyser;
    state.micActive = true;
  }

  function engine(): AudioEngine {
    if (!state.audioEngine) state.audioEngine = deps.createEngine();
    return state.audioEngine;
  }

  /** First form: constrained, then once unconstrained; makes the context. */
  async function openMicrophone(): Promise<boolean> {
    let stream: MediaStream | null = null;
    try {
      try {
        stream = await deps.getUserMedia(MIC_CONSTRAINTS);
      } catch (error) {
        console.warn("Audio stream error, retrying:", error);
        stream = await deps.getUserMedia({ audio: true });
      }
      const context = engine().createContext();
      state.audioContext = context;
      attach(stream, context);
      return true;
    } catch (error) {
      console.error("Fatal audio stream error:", error);
      stream?.getTracks().forEach((t) => t.stop());
      return false;
    }
  }

  /** Second form: constrained only, on the existing context. */
  async function reopenMicrophone(): Promise<boolean> {
    let stream: MediaStream | null = null;
    try {
      stream = await deps.getUserMedia(MIC_CONSTRAINTS);
      const context = state.audioContext ?? engine().createContext();
      state.audioContext = context;
      attach(stream, context as AudioContext);
      return true;
    } catch (error) {
      console.error("Fatal audio stream error:", error);
      stream?.getTracks().forEach((t) => t.stop());
      return false;
    }
  }

  /**
   * WebKitGTK's microphone path falls further behind with every second a stream is open (about
   * 5 ms per utterance) until the stream is opened anew. While a turn thinks nothing listens, so
   * the stream is closed and opened again then; detection resumes on the new one.
   */
  let reopening = 0;
  async function reopenWhileThinking() {
    const old = state.microphone;
    const context = state.audioContext;
    if (!old || !context || !deps.reopenMicrophoneWhileThinking?.()) return;
    // A push-to-talk recording may run while a turn thinks; its stream stays.
    if (state.pushToTalkHeld || state.pushToTalkRecorder?.state === "recording") return;
    const turn = ++reopening;
    closeMicrophone();
    let stream: MediaStream;
    try {
      stream = await deps.getUserMedia(MIC_CONSTRAINTS);
    } catch (error) {
      console.error("Fatal audio stream error:", error);
      if (turn === reopening) {
        state.micView = failedView();
        deps.onChange();
      }
      return;
    }
    // Paused, closed or reopened again meanwhile: this stream is not wanted.
    if (turn !== reopening || state.microphone || state.paused || context.state === "closed") {
      stream.getTracks().forEach((t) => t.stop());
      return;
    }
    attach(stream, context as AudioContext);
    deps.onChange();
    if (state.voiceState === "listening" && state.detectionTimer === null) startDetection();
  }

  function closeMicrophone() {
    if (state.microphone) detachMicrophone(state.microphone);
    state.microphone?.getTracks().forEach((t) => t.stop());
    state.microphone = null;
    state.analyser = null;
    state.micActive = false;
  }

  function startDetection() {
    detector.start();
  }

  function enterListening() {
    setVoiceState("listening");
    startDetection();
  }

  function unlockAudio() {
    engine().unlock();
  }

  async function startListening() {
    if (state.started) return;
    unlockAudio();
    deps.track("page_view", { page: "chat" });
    state.started = true;
    state.sessionId = deps.getSessionId();
    void deps.purgeOldConversations().catch(() => {});
    deps.track("chat_started");
    deps.onChange();
    if (deps.isDesktopShell()) {
      let granted = true;
      try {
        granted = (await deps.invokeNative<boolean>("request_mic_permission")) !== false;
      } catch {
        // a shell that cannot ask lets the platform decide
      }
      if (!granted) {
        state.micView = "desktopShell";
        deps.onChange();
        return;
      }
    }
    if (!(await openMicrophone())) {
      state.micView = failedView();
      deps.onChange();
      return;
    }
    deps.onChange();
    enterListening();
  }

  async function resume(): Promise<void> {
    state.paused = false;
    if (!state.microphone && !(await reopenMicrophone())) {
      state.micView = failedView();
      deps.onChange();
      return;
    }
    deps.onChange();
    enterListening();
  }

  function pause(closeMic: boolean) {
    state.paused = true;
    reopening++;
    detector.halt();
    if (closeMic) closeMicrophone();
    setVoiceState("idle");
    deps.onChange();
  }

  async function togglePause() {
    if (state.paused) return resume();
    if (state.voiceState === "idle") return enterListening();
    if (state.voiceState === "listening") pause(true);
  }

  function interruptReply() {
    state.replySignal?.abort();
    state.speechSignal?.abort();
    state.liveAmplitude.current = 0;
    if (deps.isDesktopShell()) deps.invokeNative("stop_speech").catch(() => {});
    enterListening();
  }

  function toggleMute() {
    state.muted = !state.muted;
    if (state.muted) detector.stopRecording();
    deps.onChange();
  }

  async function retryMicrophone() {
    state.micView = null;
    state.started = false;
    deps.onChange();
    await deps.wait(50);
    await startListening();
  }

  function closeBrowserMicView() {
    state.micView = null;
    state.started = false;
    deps.onChange();
  }

  function openMicSettings() {
    deps.invokeNative("open_mic_settings").catch(() => {});
  }

  function primaryAction() {
    if (!state.started) void startListening();
    else if (state.voiceState === "speaking") interruptReply();
    else void togglePause();
  }

  async function onShellToggle() {
    try {
      await deps.gatherDesktopContext();
    } catch {
      // the gathering never stops the toggle
    }
    if (!state.started) return startListening();
    if (state.paused) return resume();
    if (state.voiceState === "listening") return pause(false);
    if (state.voiceState === "idle") enterListening();
  }

  function onShellListen() {
    if (!state.started) void startListening();
    else if (state.paused) void resume();
    else if (state.voiceState === "idle") enterListening();
  }

  function dispose() {
    detector.halt();
    reopening++;
    if (state.microphone) detachMicrophone(state.microphone);
    state.microphone?.getTracks().forEach((t) => t.stop());
    const context = state.audioContext;
    if (context && context.state !== "closed") {
      (context as AudioContext).close?.().catch(() => {});
    }
  }

  return {
    state,
    detector,
    setVoiceState,
    startDetection,
    startListening,
    togglePause,
    interruptReply,
    toggleMute,
    retryMicrophone,
    closeBrowserMicView,
    openMicSettings,
    unlockAudio,
    pauseFromShell: () => pause(false),
    resumeFromShell: resume,
    primaryAction,
    onShellToggle,
    onShellListen,
    onShellStop: () => pause(false),
    dispose,
  };
}
