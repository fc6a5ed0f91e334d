// A typed turn over the real client, text path, speech queue and audio engine,
// with the screen's side as small recorders: what the browser check, the
// program's check and the turn benchmark drive. The memory is the page's own
// store, or a recorder where there is no store to look at. The spoken turns
// (voice-turn.ts) take the same collaborators through `markedTurnDeps`.
import { createAskAssistant } from "../src/features/talk/turn/ask-assistant.ts";
import type { AskAssistantDeps, MemoryServices } from "../src/features/talk/turn/turn-deps.ts";
import { createTalkLoopState, type TalkLoopState } from "../src/features/talk/loop/talk-loop.ts";
import { createConversationStore } from "../src/features/talk/turn/conversation.ts";
import { emptyDesktopContextSlots } from "../src/features/talk/turn/desktop-context.ts";
import {
  createReplyText,
  memoryServices,
  networkServices,
  pageServices,
  shellServices,
  speechQueuesFor,
} from "../src/features/talk/turn/turn-services.ts";
import { AudioEngine } from "../src/lib/audio/audio-engine.ts";
import type { VoiceState } from "../src/lib/voice-state.tsx";

/** When each step of a turn was first reached (performance.now()), null when it was not. */
export interface TurnMarks {
  asked: number;
  /** The local memory read for the request (turns, patterns and profile: the last of them back). */
  contextRead: number | null;
  /** The talk request handed to the client. */
  requestSent: number | null;
  /** The reply's first text delta. */
  firstDelta: number | null;
  /** The first chunk cut off for speech: its audio is asked for at this moment. */
  firstCut: number | null;
  /** The first chunk's audio fetched, handed to the engine. */
  firstAudio: number | null;
  ended: number;
}

export interface TurnRecord {
  states: VoiceState[];
  /** The shown reply text at the end. */
  shown: string;
  history: { role: string; content: string }[];
  /** What a recorder memory was asked to store; empty with the page's store. */
  stored: string[][];
  /** Amplitude values above zero while speaking, and the last value set. */
  loud: number;
  lastLevel: number;
  errors: (string | null)[];
  marks: TurnMarks;
}

export interface TypedTurnOptions {
  /** "store": the page's local store; "recorder" (default): turns kept in `stored`. */
  memory?: "store" | "recorder";
  sessionId?: string;
  /** An engine already unlocked by a click; a fresh one unlocked here otherwise. */
  engine?: AudioEngine;
}

const none = () => {};

function recorderMemory(stored: string[][]): MemoryServices {
  return {
    recentConversations: async () => [],
    addConversation: async (...turn) => {
      stored.push(turn);
      return `t${stored.length}`;
    },
    scheduleMemoryContextPush: async () => {},
    shouldRecall: () => false,
    embedText: async () => [1],
    recallMemories: async () => [],
    saveEmbedding: async () => {},
    getProfile: async () => ({}),
    updateProfileField: async () => {},
    extractMemories: async () => {},
    maybeReflect: async () => {},
    buildUsagePatterns: async () => "",
  };
}

export type TurnStep = "contextRead" | "requestSent" | "firstDelta" | "firstCut";

export interface MarkedTurnOptions {
  /** The loop's part of the turn, over the state the speech queue plays from. */
  loop: AskAssistantDeps["loop"];
  state: Pick<TalkLoopState, "audioEngine" | "playbackVolume" | "liveAmplitude">;
  memory: MemoryServices;
  /** Called at each step, every time it is reached. */
  mark(step: TurnStep): void;
  setError(text: string | null): void;
  showReplyText(text: string): void;
}

/** The reads a request needs, `done` called each time the last of those under way has come back. */
function markedReads(
  memory: MemoryServices,
  done: () => void,
): Pick<MemoryServices, "recentConversations" | "buildUsagePatterns" | "getProfile"> {
  let pending = 0;
  const marked =
    <A extends unknown[], T>(read: (...args: A) => Promise<T>) =>
    async (...args: A): Promise<T> => {
      pending++;
      try {
        return await read(...args);
      } finally {
        if (--pending === 0) done();
      }
    };
  return {
    recentConversations: marked(memory.recentConversations),
    buildUsagePatterns: marked(memory.buildUsagePatterns),
    getProfile: marked(memory.getProfile),
  };
}

/** A turn's collaborators: the real client, text path and speech queue, the screen's side as recorders, its steps marked. */
export function markedTurnDeps(options: MarkedTurnOptions): AskAssistantDeps {
  const { mark, memory } = options;
  const speechQueue = speechQueuesFor(options.state);
  const reply = createReplyText({
    body: { setShape: none, setColor: none, setAnimation: none, setShapeLoading: none, clearDataView: none },
    shapeCatalog: () => [],
    showReplyText: options.showReplyText,
  });
  return {
    loop: options.loop,
    conversation: createConversationStore({ inferenceMode: "claude" }),
    screen: { desktop: emptyDesktopContextSlots(), pendingImage: null, pendingFile: null },
    view: {
      setError: options.setError,
      setTranscript: none,
      setLastAsked: none,
      clearAttachments: none,
      setBody: none,
      updateDocument: none,
    },
    reply: {
      ...reply,
      handleReplyDelta: (delta) => {
        mark("firstDelta");
        reply.handleReplyDelta(delta);
      },
    },
    createSpeechQueue: (speechOptions) => {
      const queue = speechQueue(speechOptions);
      const append = queue.append.bind(queue);
      return Object.assign(queue, {
        append: (text: string) => {
          const before = queue.buffer.length + text.length;
          append(text);
          if (queue.buffer.length < before) mark("firstCut");
        },
      });
    },
    memory: { ...memory, ...markedReads(memory, () => mark("contextRead")) },
    local: {
      localModelId: () => null,
      localChat: () => {
        throw new Error("a turn here never runs on the device");
      },
    },
    net: {
      ...networkServices,
      apiFetch: (path, init) => {
        if (path.startsWith("/api/talk")) mark("requestSent");
        return networkServices.apiFetch(path, init);
      },
    },
    shell: shellServices(),
    page: pageServices,
    buildDataVizPositions: () => new Float32Array(0),
    texts: { somethingWrong: () => "wrong", noConnection: () => "offline", replyCut: () => "cut" },
  };
}

/** One screen's worth of state; `ask` runs a turn on it and reports what the screen saw. */
export function createTypedTurns(options: TypedTurnOptions = {}) {
  const state = createTalkLoopState();
  state.sessionId = options.sessionId ?? "conversation-1";
  const engine = options.engine ?? new AudioEngine();
  engine.unlock();
  state.audioEngine = engine;

  let record: TurnRecord;
  const mark = (key: TurnStep | "firstAudio") => {
    if (record.marks[key] === null) record.marks[key] = performance.now();
  };

  const play = engine.playBytes.bind(engine);
  engine.playBytes = (bytes, playOptions) => {
    mark("firstAudio");
    return play(bytes, playOptions);
  };
  let level = 0;
  state.liveAmplitude = {
    get current() {
      return level;
    },
    set current(v: number) {
      level = v;
      if (v > 0) record.loud++;
    },
  };

  const stored: string[][] = [];
  const deps = markedTurnDeps({
    loop: {
      state,
      setVoiceState: (next) => {
        state.voiceState = next;
        record.states.push(next);
      },
      takeQueuedUtterance: () => false,
      startDetection: none,
    },
    state,
    memory: options.memory === "store" ? memoryServices : recorderMemory(stored),
    mark,
    setError: (text) => {
      record.errors.push(text);
    },
    showReplyText: (text) => {
      record.shown = text;
    },
  });
  const ask = createAskAssistant(deps);

  return {
    state,
    async ask(text: string): Promise<TurnRecord> {
      record = {
        states: [],
        shown: "",
        history: [],
        stored,
        loud: 0,
        lastLevel: 0,
        errors: [],
        marks: {
          asked: performance.now(),
          contextRead: null,
          requestSent: null,
          firstDelta: null,
          firstCut: null,
          firstAudio: null,
          ended: 0,
        },
      };
      await ask(text);
      record.marks.ended = performance.now();
      return { ...record, history: [...deps.conversation.get().history], lastLevel: level };
    },
  };
}
