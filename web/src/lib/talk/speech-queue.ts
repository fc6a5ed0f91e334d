// Speech output of one reply: the growing text is cut into chunks, sentence
// by sentence (the first chunk sooner), and each chunk is spoken in order.
//
// Usage: the turn makes one queue per reply with `createSpeechQueue({strategy,
// signal, engine, volumeRef, onAmplitude})`; `strategy` is `ttsStrategy` of the
// platform, `signal` the reply's speech signal (aborting it stops the audio
// playing, skips every waiting chunk and queues nothing more), `engine` gives
// the screen's `AudioEngine` when a chunk is about to play. The reply's text
// goes in with `append` (one chunk is cut per call, more only past LONGEST_CHUNK); at the reply's
// end `finish` queues what is left and `drained()` resolves once the last
// chunk has played (at once after an abort). "web" fetches a chunk's audio the
// moment it is cut, up to PREFETCH_AHEAD chunks ahead of the one playing, and
// plays the chunks one after another; "native" asks the shell to speak each
// chunk in turn.
import { apiFetch } from "../api-client.ts";
import type { PlayOptions } from "../audio/audio-engine.ts";
import { invokeNative } from "../bridge.ts";
import { ACCESS_TOKEN_KEY, readKey } from "../session-keys.ts";

const FIRST_MIN_CUT = 8;
const FIRST_MIN_WORDS = 4;
const FIRST_MIN_LENGTH = 18;
const LATER_MIN_LENGTH = 60;
const LATER_MIN_CLAUSE = 30;
/** A run with no sentence or clause end is cut at a space by this length, so the buffer never grows without end. */
export const LONGEST_CHUNK = 400;
/** Chunks whose audio is fetched ahead of playing: a very long reply must not send all its requests at once. */
export const PREFETCH_AHEAD = 4;

const SENTENCE_END = /[.!?](?=\s|$)/;
const CLAUSE_END = /[,;:](?=\s)/;

/** The index at which to cut the speech buffer, or -1 for no cut yet. */
export function findSpeechBreak(buffer: string, isFirstChunk: boolean): number {
  const sentence = SENTENCE_END.exec(buffer);
  if (sentence && buffer.length >= FIRST_MIN_CUT) {
    const after = sentence.index + 1;
    return after < buffer.length && /\s/.test(buffer[after]!) ? after + 1 : after;
  }
  const clause = CLAUSE_END.exec(buffer);
  if (isFirstChunk) {
    if (clause && clause.index >= FIRST_MIN_CUT) return clause.index + 1;
    const trimmed = buffer.trim();
    const words = trimmed === "" ? 0 : trimmed.split(/\s+/).length;
    if (words >= FIRST_MIN_WORDS || buffer.length >= FIRST_MIN_LENGTH) {
      const space = buffer.lastIndexOf(" ", LONGEST_CHUNK);
      return space >= FIRST_MIN_CUT ? space + 1 : -1;
    }
    return -1;
  }
  if (buffer.length >= LATER_MIN_LENGTH && clause && clause.index >= LATER_MIN_CLAUSE) return clause.index + 1;
  return buffer.length > LONGEST_CHUNK ? longRunCut(buffer) : -1;
}

/** Where a run too long for one chunk is cut: after its last space within the bound, else at the bound. */
function longRunCut(buffer: string): number {
  const space = buffer.lastIndexOf(" ", LONGEST_CHUNK);
  return space > 0 ? space + 1 : LONGEST_CHUNK;
}

/** The language the speech endpoint is asked for: the browser's, "en-US" without one. */
export function speechLanguageTag(): string {
  const language = typeof navigator === "undefined" ? "" : navigator.language;
  return language ? language : "en-US";
}

/** A chunk's audio from the speech endpoint; null (after a warning) when there is none. */
export async function fetchSpeech(text: string, languageTag: string): Promise<Uint8Array | null> {
  try {
    const path = readKey(ACCESS_TOKEN_KEY) ? "/api/tts" : "/api/tts-free";
    const response = await apiFetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ text, languageTag }),
    });
    if (!response.ok) {
      console.warn(`[tts] fetch failed — ${response.status}`);
      response.body?.cancel().catch(() => {});
      return null;
    }
    const bytes = new Uint8Array(await response.arrayBuffer());
    return bytes.byteLength === 0 ? null : bytes;
  } catch (error) {
    console.warn("[tts] error:", error);
    return null;
  }
}

export type SpeechStrategy = "native" | "web";

/** What the queue needs of the audio engine. */
export interface SpeechPlayer {
  playBytes(bytes: Uint8Array, options: PlayOptions): Promise<void>;
}

export interface SpeechQueueOptions {
  strategy: SpeechStrategy;
  signal: AbortSignal;
  /** The screen's engine at the moment a chunk plays; null when it has none. */
  engine(): SpeechPlayer | null;
  volumeRef?: { current: number };
  onAmplitude?(value: number): void;
  /** Defaults to `speechLanguageTag()`. */
  languageTag?: string;
  /** Replaceable in tests; default `fetchSpeech` and the shell's speak_text. */
  fetchSpeech?(text: string, languageTag: string): Promise<Uint8Array | null>;
  speakNative?(text: string): Promise<unknown>;
}

export interface SpeechQueue {
  /** Appends one chunk (trimmed; blank is ignored); returns at once. */
  queueSpeech(chunk: string): void;
  /** Adds reply text to the buffer and cuts at most one chunk off it. */
  append(text: string): void;
  /** The reply has ended: the rest of the buffer is queued unless blank. */
  finish(): void;
  /** Resolves when every queued chunk has been spoken, or the signal aborted. */
  drained(): Promise<void>;
  /** Text not cut into a chunk yet. */
  readonly buffer: string;
}

export function createSpeechQueue(options: SpeechQueueOptions): SpeechQueue {
  const { signal, strategy } = options;
  const languageTag = options.languageTag ?? speechLanguageTag();
  const fetchAudio = options.fetchSpeech ?? fetchSpeech;
  const speakNative = options.speakNative ?? ((text: string) => invokeNative("speak_text", { text }));
  const aborted = new Promise<void>((resolve) => {
    if (signal.aborted) resolve();
    else signal.addEventListener("abort", () => resolve(), { once: true });
  });
  /** Waits for `work`, or only until the signal aborts. */
  const untilAborted = <T>(work: Promise<T>): Promise<T | undefined> =>
    Promise.race([work, aborted.then(() => undefined)]);

  let tail: Promise<void> = Promise.resolve();
  let buffer = "";
  // Fetches started and not yet played; the later ones wait for room.
  let ahead = 0;
  const waiting: Array<() => void> = [];
  const fetchAhead = (text: string): Promise<Uint8Array | null> =>
    new Promise((resolve) => {
      const start = () => {
        ahead += 1;
        resolve(fetchAudio(text, languageTag).catch(() => null));
      };
      if (ahead < PREFETCH_AHEAD) start();
      else waiting.push(start);
    });
  const played = () => {
    ahead -= 1;
    waiting.shift()?.();
  };
  let firstChunk = true;

  function step(run: () => Promise<void>) {
    tail = tail.then(() => (signal.aborted ? undefined : run())).catch(() => {});
  }

  function queueSpeech(chunk: string) {
    const text = chunk.trim();
    if (text === "" || signal.aborted) return;
    if (strategy === "native") {
      step(async () => {
        await untilAborted(Promise.resolve(speakNative(text)).catch(() => {}));
      });
      return;
    }
    const audio = fetchAhead(text);
    step(async () => {
      try {
        const bytes = await untilAborted(audio);
        const engine = options.engine();
        if (!bytes || signal.aborted || !engine) return;
        await engine.playBytes(bytes, { signal, onAmplitude: options.onAmplitude, volumeRef: options.volumeRef });
      } finally {
        if (!signal.aborted) played();
      }
    });
  }

  return {
    queueSpeech,
    append(text) {
      buffer += text;
      const cut = findSpeechBreak(buffer, firstChunk);
      if (cut <= 0) return;
      queueSpeech(buffer.slice(0, cut));
      buffer = buffer.slice(cut);
      firstChunk = false;
      // Past the longest chunk even so (a flood with no breaks): cut it down now, or every append rereads it.
      while (buffer.length > LONGEST_CHUNK) {
        const more = findSpeechBreak(buffer, false);
        queueSpeech(buffer.slice(0, more));
        buffer = buffer.slice(more);
      }
    },
    finish() {
      const rest = buffer;
      buffer = "";
      if (rest.trim() !== "") queueSpeech(rest);
    },
    async drained() {
      let seen: Promise<void> | undefined;
      while (seen !== tail) {
        seen = tail;
        await untilAborted(seen);
        if (signal.aborted) return;
      }
    },
    get buffer() {
      return buffer;
    },
  };
}
