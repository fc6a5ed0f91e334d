// One conversational turn: context from memory and the desktop, one talk
// request (or the on-device model), the streamed reply shown and spoken while
// it arrives, its actions carried out, then the exchange stored and the screen
// handed back to the voice loop. Every collaborator comes in through
// `AskAssistantDeps`, so the control flow runs the same against fakes.
import { computeRms } from "../../../lib/audio/voice-detector.ts";
import { isWebAddress } from "../../../lib/bridge.ts";
import type { LocalPromptContext } from "../../../lib/local-model/prompt.ts";
import type { ConversationTurn } from "../../../lib/storage/records.ts";
import { readReplyStream, type TalkStreamEvent } from "../../../lib/talk/reply-stream.ts";
import { stripBodyTags } from "../../../lib/talk/reply-tags.ts";
import type { SpeechQueue, SpeechStrategy } from "../../../lib/talk/speech-queue.ts";
import type { VoiceState } from "../../../lib/voice-state.tsx";
import type { TalkLoopState } from "../loop/talk-loop.ts";
import type { ConversationStore } from "./conversation.ts";
import {
  buildMemoryContext,
  buildSemanticContext,
  buildTalkRequest,
  firstChars,
  type ChatMessage,
  type DesktopContextSlots,
  type PendingFile,
  type PendingImage,
} from "./talk-request.ts";

export const TALK_PATH = "/api/talk";
export const TALK_FREE_PATH = "/api/talk-free";
export const DOCUMENTS_PATH = "/api/documents";
export const PUSH_NOTIFY_PATH = "/api/push/notify";
export const RECENT_TURNS = 6;
export const RECALL_LIMIT = 3;
export const NOTICE_LIMIT = 120;
export const NOISE_SAMPLES = 18;
export const NOISE_SAMPLE_MS = 33;
export const NO_ANALYSER_WAIT_MS = 600;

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

const CONNECTION_WORDS = /fetch|network|load failed|connection|canceled|cancelled|timeout|time out|timedout|timed out/i;

/** A failure that reads as the network's rather than ours. */
export function isConnectionError(error: unknown): boolean {
  return error instanceof TypeError && CONNECTION_WORDS.test(error.message);
}

/** The reply for a notification: bracketed runs removed, trimmed, its first 120 characters. */
export function noticeText(reply: string): string {
  return firstChars(reply.replace(/\[[^\]\n]*?\]/g, "").trim(), NOTICE_LIMIT);
}

interface DocumentMode {
  active: boolean;
  title: string;
  type: string;
  raw: string;
  stripped: string;
}

const freshDocument = (): DocumentMode => ({
  active: false,
  title: "Document",
  type: "document",
  raw: "",
  stripped: "",
});

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

async function readSome(response: Response, n: number): Promise<string> {
  try {
    return (await response.text()).slice(0, n);
  } catch {
    return "";
  }
}

class TurnFailure extends Error {}

export function createAskAssistant(deps: AskAssistantDeps): (text?: string | null) => Promise<void> {
  const { loop, conversation, screen, view, reply, memory, net, shell, page } = deps;

  function fail(message: ChatMessage, text: string) {
    conversation.dispatch({ type: "withdrawn", message });
    view.setError(text);
    loop.setVoiceState("idle");
  }

  function cancelDetectionTimers() {
    const { state } = loop;
    if (state.detectionTimer !== null) clearTimeout(state.detectionTimer);
    if (state.silenceTimer !== null) clearTimeout(state.silenceTimer);
    state.detectionTimer = null;
    state.silenceTimer = null;
  }

  async function semanticContextFor(text: string): Promise<string> {
    try {
      if (!memory.shouldRecall(text)) return "";
      const vector = await memory.embedText(text);
      return buildSemanticContext(await memory.recallMemories(vector, RECALL_LIMIT));
    } catch {
      return "";
    }
  }

  function createEventHandler(doc: DocumentMode) {
    return async (event: TalkStreamEvent) => {
      if (event.error !== undefined && event.error !== null) console.warn("[chat] server error:", event.error);
      if (typeof event.text === "string" && event.text !== "") {
        if (doc.active) {
          doc.raw += event.text;
          doc.stripped = stripBodyTags(doc.raw);
          view.updateDocument({ content: doc.stripped });
          return;
        }
        reply.handleReplyDelta(event.text);
      }
      const action = event.action;
      if (action === "open_url" && typeof event.url === "string") {
        if (isWebAddress(event.url)) void shell.openWebAddress(event.url).catch(() => {});
        else console.warn("[talk] open_url ignored: only http and https addresses are opened");
      } else if (action === "copy_to_clipboard" && typeof event.content === "string") {
        shell.noteCopiedByReply?.(event.content);
        await shell.writeClipboard(event.content).catch(() => {});
      } else if (action === "render_orb" && isRecord(event["spec"])) {
        // The service sends the body's data view under this key.
        try {
          const cloud = deps.buildDataVizPositions(event["spec"]);
          view.setBody("data-viz", cloud);
          conversation.dispatch({ type: "set", patch: { dataView: true } });
        } catch {
          // a view that cannot be drawn leaves the body as it is
        }
      } else if (action === "document_mode") {
        Object.assign(doc, freshDocument(), {
          active: true,
          title: typeof event.title === "string" ? event.title : "Document",
          type: typeof event.doc_type === "string" ? event.doc_type : "document",
        });
        view.updateDocument({ title: doc.title, content: "", savedId: null });
      }
      if (Array.isArray(event.profile_updates)) {
        for (const update of event.profile_updates) {
          if (!isRecord(update) || typeof update.key !== "string" || update.key === "") continue;
          await memory.updateProfileField(update.key, update.value);
        }
      }
    };
  }

  function saveDocument(doc: DocumentMode) {
    const { title, type } = doc;
    void (async () => {
      const response = await net.apiFetch(DOCUMENTS_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ title, doc_type: type, content: doc.stripped.trim() }),
      });
      if (!response.ok) {
        response.body?.cancel().catch(() => {});
        return;
      }
      const answer: unknown = await response.json();
      const id = isRecord(answer) && (typeof answer.id === "string" || typeof answer.id === "number") ? answer.id : "";
      if (id === "") return;
      view.updateDocument({ savedId: String(id) });
      conversation.dispatch({ type: "documentSaved", document: { id, title, type } });
    })().catch(() => {});
  }

  function notifyPush(body: string) {
    if (!page.isHidden()) return;
    void (async () => {
      const endpoint = await page.pushEndpoint();
      if (!endpoint) return;
      const response = await net.apiFetch(PUSH_NOTIFY_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ body, endpoint }),
      });
      response.body?.cancel().catch(() => {});
    })().catch(() => {});
  }

  function storeMemories(asked: string, replyText: string, turnId: string | null) {
    if (turnId) {
      const joined = `${asked}\n${replyText}`;
      void (async () => {
        const vector = await memory.embedText(joined);
        await memory.saveEmbedding(turnId, joined, vector);
        await memory.scheduleMemoryContextPush();
      })().catch(() => {});
    }
    void memory.extractMemories(asked, replyText).catch(() => {});
    void memory.maybeReflect().catch(() => {});
  }

  async function refreshNoiseFloor() {
    const analyser = loop.state.analyser;
    if (!analyser) {
      await page.wait(NO_ANALYSER_WAIT_MS);
      return;
    }
    const frame = new Float32Array(analyser.fftSize);
    let loudest = 0;
    for (let i = 0; i < NOISE_SAMPLES; i++) {
      await page.wait(NOISE_SAMPLE_MS);
      analyser.getFloatTimeDomainData(frame);
      loudest = Math.max(loudest, computeRms(frame));
    }
    if (loudest > loop.state.noiseFloor) loop.state.noiseFloor = loudest;
  }

  async function afterReply(asked: string, signal: AbortSignal, speech: SpeechQueue, doc: DocumentMode) {
    if (signal.aborted) return;
    reply.flush();
    speech.finish();
    const replyText = reply.replyText();
    conversation.dispatch({ type: "answered", content: replyText });
    const turnId = await memory.addConversation(loop.state.sessionId, asked, replyText).catch(() => null);
    const notice = noticeText(replyText);
    notifyPush(notice);
    storeMemories(asked, replyText, turnId);
    if (replyText !== "" && shell.isDesktopShell()) shell.emitNative("orva://response", notice).catch(() => {});
    if (doc.active && doc.stripped.trim() !== "") {
      view.updateDocument({ open: true });
      doc.active = false;
      saveDocument(doc);
    }
    await speech.drained().catch(() => {});
    // A stop or a newer turn while the speech played owns the screen now.
    if (signal.aborted) return;
    loop.state.liveAmplitude.current = 0;
    loop.setVoiceState("listening");
    view.setTranscript("");
    await refreshNoiseFloor();
    if (signal.aborted) return;
    if (!loop.takeQueuedUtterance()) loop.startDetection();
  }

  async function runOnDevice(modelId: string, signal: AbortSignal, system: LocalPromptContext) {
    loop.setVoiceState("speaking");
    for await (const piece of deps.local.localChat(modelId, [...conversation.get().history], { signal, system })) {
      if (signal.aborted) break;
      reply.handleReplyDelta(piece);
    }
  }

  async function postTalk(path: string, body: string, signal: AbortSignal): Promise<Response> {
    return net.apiFetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body,
      signal,
    });
  }

  /** The remote road; "watchdog" when the stream went silent, "cut" past the limit, else done (or aborted). */
  async function runRemote(
    body: ReturnType<typeof buildTalkRequest>,
    signedIn: boolean,
    controller: AbortController,
    doc: DocumentMode,
  ): Promise<void> {
    let endpoint = signedIn ? TALK_PATH : TALK_FREE_PATH;
    console.info("[talk] chat endpoint", {
      endpoint,
      provider: body.provider,
      model: body.model,
      hasToken: signedIn,
    });
    const payload = JSON.stringify(body);
    let response = await postTalk(endpoint, payload, controller.signal);
    console.info("[talk] chat response", { endpoint, status: response.status, ok: response.ok });
    if (response.status === 401 && endpoint === TALK_PATH) {
      response.body?.cancel().catch(() => {});
      net.forgetRejectedSession();
      console.warn("[talk] /api/talk 401 — token rejected; falling back to /api/talk-free");
      endpoint = TALK_FREE_PATH;
      response = await postTalk(endpoint, payload, controller.signal);
      console.info("[talk] chat(free) response", { status: response.status, ok: response.ok });
    }
    if (!response.ok) {
      const text = await readSome(response, 300);
      console.error("[talk] chat FAILED (final)", { endpoint, status: response.status, body: text });
      throw new TurnFailure("final answer");
    }
    if (!response.body) throw new Error("no body");
    console.info("[talk] streaming started", { endpoint });
    loop.setVoiceState("speaking");
    const outcome = await readReplyStream(response.body, {
      onEvent: createEventHandler(doc),
      signal: controller.signal,
      onWatchdog: () => controller.abort(),
    });
    if (outcome === "watchdog") {
      console.error("[talk] stream watchdog fired — no token within 30s, aborted", { endpoint });
      throw new TurnFailure("watchdog");
    }
    if (outcome === "cut") {
      console.warn("[talk] reply cut: longer than the page reads", { endpoint });
      view.setError(deps.texts.replyCut());
    }
  }

  const runTurn = async (text?: string | null): Promise<void> => {
    console.info("[talk] ask", { len: text?.length ?? 0, preview: (text ?? "").slice(0, 60) });
    if (!text || text.trim() === "") {
      loop.setVoiceState("listening");
      return;
    }
    loop.setVoiceState("thinking");
    view.setError(null);
    cancelDetectionTimers();
    reply.reset();
    view.setLastAsked(text);
    if (conversation.get().dataView) {
      conversation.dispatch({ type: "set", patch: { dataView: false } });
      view.setBody("sphere", null);
    }
    const userMessage: ChatMessage = { role: "user", content: text };
    conversation.dispatch({ type: "asked", message: userMessage });

    // Asked for together: the store's reads go to the shell as one message.
    const [turns, patternContext, profile, semanticContext] = await Promise.all([
      memory.recentConversations(RECENT_TURNS).catch(() => []),
      memory.buildUsagePatterns().catch(() => ""),
      memory.getProfile().catch(() => ({})),
      semanticContextFor(text),
    ]);
    const memoryContext = buildMemoryContext(turns);

    const doc = freshDocument();
    const speechController = new AbortController();
    loop.state.speechSignal = speechController; // replaced, not aborted: earlier speech may play on
    const speech = deps.createSpeechQueue({ strategy: page.ttsStrategy(), signal: speechController.signal });
    reply.begin(speech);

    const image = screen.pendingImage;
    const file = screen.pendingFile;
    screen.pendingImage = null;
    screen.pendingFile = null;
    view.clearAttachments();

    loop.state.replySignal?.abort();
    const controller = new AbortController();
    loop.state.replySignal = controller;

    try {
      const talk = conversation.get();
      const modelId = deps.local.localModelId(talk.inferenceMode);
      const language = page.language();
      if (modelId) {
        await runOnDevice(modelId, controller.signal, {
          profile,
          memoryContext,
          semanticContext,
          patternContext,
          language,
        });
      } else {
        const signedIn = net.isSignedIn();
        const body = buildTalkRequest({
          signedIn,
          inferenceMode: talk.inferenceMode,
          history: talk.history,
          profile,
          patternContext,
          memoryContext,
          semanticContext,
          voiceEmotion: loop.state.voiceEmotion,
          sessionId: page.getSessionId(),
          shapeCatalog: talk.shapeCatalog,
          documentTitles: talk.documentTitles,
          desktop: screen.desktop,
          isDesktopShell: shell.isDesktopShell(),
          askedText: text,
          language,
          image,
          file,
          meetingTranscript: talk.meetingTranscript,
        });
        await runRemote(body, signedIn, controller, doc);
      }
    } catch (error) {
      if (error instanceof TurnFailure) {
        fail(userMessage, deps.texts.somethingWrong());
        return;
      }
      if (controller.signal.aborted) return; // the user's stop or a newer turn: a silent end
      console.error("[talk] ask() threw (network/stream/parse)", error);
      fail(userMessage, isConnectionError(error) ? deps.texts.noConnection() : deps.texts.somethingWrong());
      return;
    }
    await afterReply(text, controller.signal, speech, doc);
  };

  // A turn never fails its caller; anything unforeseen is logged and the screen is left usable.
  return (text) =>
    runTurn(text).catch((error: unknown) => {
      console.error("[talk] ask() threw (network/stream/parse)", error);
      view.setError(deps.texts.somethingWrong());
      loop.setVoiceState("idle");
    });
}
