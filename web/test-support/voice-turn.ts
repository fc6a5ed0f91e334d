// Spoken turns in the page: the Talk screen's loop on the microphone hands each
// transcript to the real turn (client, stream reader, text path, speech queue,
// audio engine and the page's own store), wired as the screen wires them; the
// screen's side is the typed turns' recorders (typed-turn.ts). Every step of the newest turn is marked
// with performance.now(), for the voice benchmark (bench/voice-turn).
import { track, getSessionId } from "../src/lib/analytics.ts";
import { AudioEngine, type PlayOptions } from "../src/lib/audio/audio-engine.ts";
import { createRecorder } from "../src/lib/audio/recorder.ts";
import { computeRms, speechThreshold } from "../src/lib/audio/voice-detector.ts";
import { emitNative, invokeNative, isDesktopShell } from "../src/lib/bridge.ts";
import { purgeOldConversations } from "../src/lib/storage/local-store.ts";
import { estimateVoiceEmotion } from "../src/lib/talk/transcription.ts";
import { createAskAssistant } from "../src/features/talk/turn/ask-assistant.ts";
import { createTalkLoop, type TalkLoopDeps } from "../src/features/talk/loop/talk-loop.ts";
import { memoryServices } from "../src/features/talk/turn/turn-services.ts";
import { markedTurnDeps } from "./typed-turn.ts";

/** When each step of a spoken turn was first reached (performance.now()); null until it is. */
export interface VoiceMarks {
  armed: number;
  /** The last microphone frame above the detector's threshold, and the first quiet one after it. */
  lastSpeech: number | null;
  firstQuiet: number | null;
  /** The silence timer stopped the recording. */
  timerEnd: number | null;
  /** The recording's upload handed to fetch. */
  uploadCall: number | null;
  /** The transcript handed to the turn. */
  transcript: number | null;
  /** The local memory read for the request (the profile, its last read). */
  contextRead: number | null;
  /** The talk request handed to the client. */
  requestSent: number | null;
  firstDelta: number | null;
  /** The first chunk cut off for speech: its audio is asked for now. */
  firstCut: number | null;
  /** The first chunk's audio fetched and handed to the engine. */
  firstAudio: number | null;
  /** Its decoded source started. */
  playbackStart: number | null;
  /** Detection running again after the reply. */
  listening: number | null;
}

type Step = Exclude<keyof VoiceMarks, "armed" | "lastSpeech" | "firstQuiet">;

const none = () => {};

export function createVoiceTurns(options: { sessionId?: string } = {}) {
  const marks: VoiceMarks[] = [];
  const errors: string[] = [];
  const states: string[] = [];
  const newest = () => marks[marks.length - 1];
  const mark = (step: Step) => {
    const m = newest();
    if (m && m[step] === null) m[step] = performance.now();
  };

  // The detector's own reading of each frame, by its own threshold, until the recording stops.
  const observe = (frame: Float32Array) => {
    const m = newest();
    if (!m || m.timerEnd !== null) return;
    const t = performance.now();
    if (computeRms(frame) > speechThreshold(loop.state.noiseFloor)) {
      m.lastSpeech = t;
      m.firstQuiet = null;
    } else if (m.lastSpeech !== null && m.firstQuiet === null) m.firstQuiet = t;
  };

  const marked = new WeakSet<AudioContext>();
  class MarkedEngine extends AudioEngine {
    override createContext(): AudioContext {
      const ctx = super.createContext();
      if (marked.has(ctx)) return ctx;
      marked.add(ctx);
      const createAnalyser = ctx.createAnalyser.bind(ctx);
      ctx.createAnalyser = () => {
        const node = createAnalyser();
        const read = node.getFloatTimeDomainData.bind(node);
        node.getFloatTimeDomainData = (frame) => {
          read(frame);
          observe(frame);
        };
        return node;
      };
      const createBufferSource = ctx.createBufferSource.bind(ctx);
      ctx.createBufferSource = () => {
        const node = createBufferSource();
        const start = node.start.bind(node);
        node.start = (...args: Parameters<AudioBufferSourceNode["start"]>) => {
          // the unlock's one silent sample is not speech
          if ((node.buffer?.length ?? 0) > 1) mark("playbackStart");
          start(...args);
        };
        return node;
      };
      return ctx;
    }
    override playBytes(bytes: ArrayBuffer | Uint8Array, playOptions?: PlayOptions): Promise<void> {
      mark("firstAudio");
      return super.playBytes(bytes, playOptions);
    }
  }

  const fetchFirst = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    if (url.includes("/transcribe")) mark("uploadCall");
    return fetchFirst(input, init);
  };

  // The loop's collaborators as the screen's hook gives them, without the drawing.
  const loopDeps: TalkLoopDeps = {
    isDesktopShell,
    // The program is WebKitGTK, whose microphone path lags more the longer a stream is open.
    reopenMicrophoneWhileThinking: isDesktopShell,
    invokeNative: (cmd) => invokeNative(cmd),
    emitNative,
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    createEngine: () => new MarkedEngine(),
    getSessionId: () => options.sessionId ?? getSessionId(),
    purgeOldConversations,
    gatherDesktopContext: () => Promise.resolve(),
    askAssistant: (text) => {
      mark("transcript");
      return ask(text);
    },
    track,
    createRecorder: (stream, context) => {
      const recorder = createRecorder(stream, context);
      const stop = recorder.stop.bind(recorder);
      recorder.stop = () => {
        mark("timerEnd");
        stop();
      };
      return recorder;
    },
    onSamples: (samples) => {
      loop.state.voiceEmotion = estimateVoiceEmotion(samples);
    },
    showError: (text) => {
      if (text) errors.push(text);
    },
    setTranscript: none,
    setPushToTalkPill: none,
    transcribeFailed: (status) => `transcription failed: ${status}`,
    transcriptionUnreachable: () => "transcription unreachable",
    onChange: () => {
      if (states[states.length - 1] !== loop.state.voiceState) states.push(loop.state.voiceState);
    },
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
  const loop = createTalkLoop(loopDeps);

  const turnDeps = markedTurnDeps({
    loop: {
      state: loop.state,
      setVoiceState: loop.setVoiceState,
      takeQueuedUtterance: () => loop.detector.takeQueuedUtterance(),
      startDetection: () => {
        mark("listening");
        loop.startDetection();
      },
    },
    state: loop.state,
    // No sentence-embedding model is served here; the turn only uses it after the reply, and survives its failure.
    memory: { ...memoryServices, embedText: () => Promise.reject(new Error("no embedding model")) },
    mark,
    setError: (text) => {
      if (text) errors.push(text);
    },
    showReplyText: none,
  });
  const ask = createAskAssistant(turnDeps);

  return {
    loop,
    marks,
    errors,
    states,
    get history() {
      return turnDeps.conversation.get().history;
    },
    /** Starts marking a new turn: the next utterance's steps. */
    arm() {
      marks.push({
        armed: performance.now(),
        lastSpeech: null,
        firstQuiet: null,
        timerEnd: null,
        uploadCall: null,
        transcript: null,
        contextRead: null,
        requestSent: null,
        firstDelta: null,
        firstCut: null,
        firstAudio: null,
        playbackStart: null,
        listening: null,
      });
    },
    /** True while the loop listens with its detection running. */
    detecting: () => loop.state.voiceState === "listening" && loop.state.detectionTimer !== null,
  };
}
