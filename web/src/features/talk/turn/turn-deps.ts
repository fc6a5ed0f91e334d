// What a turn is made of: every collaborator of `createAskAssistant` comes in
// through `AskAssistantDeps`, so the turn runs the same against fakes; the real
// ones are in turn-services.ts and turn-wiring.ts.
import type { LocalPromptContext } from "../../../lib/local-model/prompt.ts";
import type { ConversationTurn } from "../../../lib/storage/records.ts";
import type { SpeechQueue, SpeechStrategy } from "../../../lib/talk/speech-queue.ts";
import type { VoiceState } from "../../../lib/voice-state.tsx";
import type { TalkLoopState } from "../loop/talk-loop.ts";
import type { ConversationStore } from "./conversation.ts";
import type { ChatMessage, DesktopContextSlots, PendingFile, PendingImage } from "./talk-request.ts";

/** What a turn sets for its reply's speech queue; the screen adds its engine and levels. */
export interface TurnSpeechOptions {
  strategy: SpeechStrategy;
  signal: AbortSignal;
}

/** The reply's text path: tags, shown text and the speech buffer. */
export interface ReplyText {
  /** Start of a turn: the shown text and any held-back tag text are cleared. */
  reset(): void;
  /** A new reply: reply text empty, its text goes to `speech` (a fresh buffer and first-chunk flag). */
  begin(speech: SpeechQueue): void;
  handleReplyDelta(delta: string): void;
  /** The reply text so far, free of tags. */
  replyText(): string;
  /** End of a reply: text still held back for a tag is let through. */
  flush(): void;
}

export interface MemoryServices {
  recentConversations(n: number): Promise<ConversationTurn[]>;
  addConversation(sessionId: string, userMessage: string, assistantMessage: string): Promise<string>;
  scheduleMemoryContextPush(): Promise<void>;
  shouldRecall(text: string): boolean;
  embedText(text: string): Promise<number[]>;
  recallMemories(vector: readonly number[], limit: number): Promise<string[]>;
  saveEmbedding(id: string, text: string, vector: number[]): Promise<void>;
  getProfile(): Promise<Record<string, unknown>>;
  updateProfileField(key: string, value: unknown): Promise<void>;
  extractMemories(userMessage: string, assistantMessage: string): Promise<void>;
  maybeReflect(): Promise<void>;
  buildUsagePatterns(): Promise<string>;
}

export interface LocalModelServices {
  localModelId(mode: string): string | null;
  localChat(
    id: string,
    messages: ChatMessage[],
    options: { signal: AbortSignal; system: LocalPromptContext },
  ): AsyncIterable<string>;
}

export interface NetworkServices {
  apiFetch(path: string, init: RequestInit): Promise<Response>;
  isSignedIn(): boolean;
  /** Drops a session the service refused and tells the page (failures ignored). */
  forgetRejectedSession(): void;
}

export interface ShellServices {
  isDesktopShell(): boolean;
  emitNative(event: string, payload: unknown): Promise<void>;
  /** Opens an http(s) address outside the page. */
  openWebAddress(url: string): Promise<unknown>;
  writeClipboard(text: string): Promise<void>;
  /** Tells the clipboard monitor that this text came from the reply, not from the user. */
  noteCopiedByReply?(text: string): void;
}

export interface PageServices {
  language(): string;
  isHidden(): boolean;
  /** The push subscription's endpoint, or null without service workers or a subscription. */
  pushEndpoint(): Promise<string | null>;
  getSessionId(): string;
  ttsStrategy(): SpeechStrategy;
  wait(ms: number): Promise<void>;
}

/** What the turn reads and takes of the Talk screen besides the conversation. */
export interface TurnScreenState {
  desktop: DesktopContextSlots;
  pendingImage: PendingImage | null;
  pendingFile: PendingFile | null;
}

export interface DocumentUpdate {
  title?: string;
  content?: string;
  open?: boolean;
  savedId?: string | null;
}

/** The screen's setters; the turn calls them, the screen draws. */
export interface TurnView {
  setError(text: string | null): void;
  setTranscript(text: string): void;
  setLastAsked(text: string): void;
  clearAttachments(): void;
  setBody(shape: string, cloud: Float32Array | null): void;
  updateDocument(update: DocumentUpdate): void;
}

/** The loop's part of a turn. */
export interface TurnLoop {
  state: Pick<
    TalkLoopState,
    | "sessionId"
    | "voiceEmotion"
    | "noiseFloor"
    | "liveAmplitude"
    | "analyser"
    | "replySignal"
    | "speechSignal"
    | "detectionTimer"
    | "silenceTimer"
  >;
  setVoiceState(next: VoiceState): void;
  /** Sends a waiting push-to-talk text as the next turn; false when none waits. */
  takeQueuedUtterance(): boolean;
  startDetection(): void;
}

export interface TurnTexts {
  somethingWrong(): string;
  noConnection(): string;
  /** Said when a reply was longer than the page reads: what came is kept, shown and spoken. */
  replyCut(): string;
}

export interface AskAssistantDeps {
  loop: TurnLoop;
  conversation: ConversationStore;
  screen: TurnScreenState;
  view: TurnView;
  reply: ReplyText;
  createSpeechQueue(options: TurnSpeechOptions): SpeechQueue;
  memory: MemoryServices;
  local: LocalModelServices;
  net: NetworkServices;
  shell: ShellServices;
  page: PageServices;
  buildDataVizPositions(view: unknown): Float32Array;
  texts: TurnTexts;
}
