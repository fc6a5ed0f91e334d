// One conversational turn, in three steps over one `Turn`: the start (the
// question shown, context read from memory, the reply's signal taken), the
// stream (one talk request or the on-device model, the reply shown and spoken
// while it arrives, its actions carried out) and what follows the reply (the
// exchange stored and told of, the screen handed back to the voice loop).
// Every collaborator comes in through `AskAssistantDeps` (turn-deps.ts).
import { computeRms } from "../../../lib/audio/voice-detector.ts";
import { isWebAddress } from "../../../lib/bridge.ts";
import type { LocalPromptContext } from "../../../lib/local-model/prompt.ts";
import { readReplyStream, type TalkStreamEvent } from "../../../lib/talk/reply-stream.ts";
import { stripBodyTags } from "../../../lib/talk/reply-tags.ts";
import type { SpeechQueue } from "../../../lib/talk/speech-queue.ts";
import {
  buildMemoryContext,
  buildSemanticContext,
  buildTalkRequest,
  firstChars,
  type ChatMessage,
  type PendingFile,
  type PendingImage,
  type TalkRequestInputs,
} from "./talk-request.ts";
import type { AskAssistantDeps, MemoryServices, NetworkServices, TurnLoop } from "./turn-deps.ts";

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

/** What one turn carries from its start through its stream to what follows the reply. */
interface Turn {
  asked: string;
  /** The user's message as the history holds it: a failed turn takes this one back. */
  message: ChatMessage;
  /** This turn's reply; a stop or a newer turn aborts it. */
  controller: AbortController;
  speech: SpeechQueue;
  /** What the store knew when the turn started, for the request or the on-device prompt. */
  context: Pick<TalkRequestInputs, "profile" | "memoryContext" | "semanticContext" | "patternContext">;
  image: PendingImage | null;
  file: PendingFile | null;
  document: DocumentMode;
}

export function createAskAssistant(deps: AskAssistantDeps): (text?: string | null) => Promise<void> {
  const runTurn = async (text?: string | null): Promise<void> => {
    console.info("[talk] ask", { len: text?.length ?? 0, preview: (text ?? "").slice(0, 60) });
    if (!text || text.trim() === "") {
      deps.loop.setVoiceState("listening");
      return;
    }
    const turn = await startTurn(deps, text);
    try {
      await streamReply(deps, turn);
    } catch (error) {
      endFailedTurn(deps, turn, error);
      return;
    }
    await afterReply(deps, turn);
  };

  // A turn never fails its caller; anything unforeseen is logged and the screen is left usable.
  return (text) =>
    runTurn(text).catch((error: unknown) => {
      console.error("[talk] ask() threw (network/stream/parse)", error);
      deps.view.setError(deps.texts.somethingWrong());
      deps.loop.setVoiceState("idle");
    });
}

/** The screen shows the question, the store is read, and the turn takes the reply's signal from any older one. */
async function startTurn(deps: AskAssistantDeps, asked: string): Promise<Turn> {
  const { loop, conversation, screen, view, reply, memory, page } = deps;
  loop.setVoiceState("thinking");
  view.setError(null);
  cancelDetectionTimers(loop);
  reply.reset();
  view.setLastAsked(asked);
  if (conversation.get().dataView) {
    conversation.dispatch({ type: "set", patch: { dataView: false } });
    view.setBody("sphere", null);
  }
  const message: ChatMessage = { role: "user", content: asked };
  conversation.dispatch({ type: "asked", message });

  // Asked for together: the store's reads go to the shell as one message.
  const [turns, patternContext, profile, semanticContext] = await Promise.all([
    memory.recentConversations(RECENT_TURNS).catch(() => []),
    memory.buildUsagePatterns().catch(() => ""),
    memory.getProfile().catch(() => ({})),
    semanticContextFor(memory, asked),
  ]);
  const context = { profile, memoryContext: buildMemoryContext(turns), semanticContext, patternContext };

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
  return { asked, message, controller, speech, context, image, file, document: freshDocument() };
}

function cancelDetectionTimers({ state }: TurnLoop) {
  if (state.detectionTimer !== null) clearTimeout(state.detectionTimer);
  if (state.silenceTimer !== null) clearTimeout(state.silenceTimer);
  state.detectionTimer = null;
  state.silenceTimer = null;
}

async function semanticContextFor(memory: MemoryServices, text: string): Promise<string> {
  try {
    if (!memory.shouldRecall(text)) return "";
    const vector = await memory.embedText(text);
    return buildSemanticContext(await memory.recallMemories(vector, RECALL_LIMIT));
  } catch {
    return "";
  }
}

/** The reply, from the on-device model or the service, shown and spoken as it comes. */
async function streamReply(deps: AskAssistantDeps, turn: Turn): Promise<void> {
  const talk = deps.conversation.get();
  const modelId = deps.local.localModelId(talk.inferenceMode);
  const language = deps.page.language();
  if (modelId) {
    await runOnDevice(deps, turn, modelId, { ...turn.context, language });
    return;
  }
  const signedIn = deps.net.isSignedIn();
  const body = buildTalkRequest({
    signedIn,
    inferenceMode: talk.inferenceMode,
    history: talk.history,
    ...turn.context,
    voiceEmotion: deps.loop.state.voiceEmotion,
    sessionId: deps.page.getSessionId(),
    shapeCatalog: talk.shapeCatalog,
    documentTitles: talk.documentTitles,
    desktop: deps.screen.desktop,
    isDesktopShell: deps.shell.isDesktopShell(),
    askedText: turn.asked,
    language,
    image: turn.image,
    file: turn.file,
    meetingTranscript: talk.meetingTranscript,
  });
  await runRemote(deps, turn, body, signedIn);
}

async function runOnDevice(deps: AskAssistantDeps, turn: Turn, modelId: string, system: LocalPromptContext) {
  const { signal } = turn.controller;
  deps.loop.setVoiceState("speaking");
  for await (const piece of deps.local.localChat(modelId, [...deps.conversation.get().history], { signal, system })) {
    if (signal.aborted) break;
    deps.reply.handleReplyDelta(piece);
  }
}

function postTalk(net: NetworkServices, path: string, body: string, signal: AbortSignal): Promise<Response> {
  return net.apiFetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body,
    signal,
  });
}

/** The service's road: a refused session is tried once more as a visitor; a silent stream or a refusal fails the turn. */
async function runRemote(
  deps: AskAssistantDeps,
  turn: Turn,
  body: ReturnType<typeof buildTalkRequest>,
  signedIn: boolean,
): Promise<void> {
  const { net } = deps;
  const { controller } = turn;
  let endpoint = signedIn ? TALK_PATH : TALK_FREE_PATH;
  console.info("[talk] chat endpoint", {
    endpoint,
    provider: body.provider,
    model: body.model,
    hasToken: signedIn,
  });
  const payload = JSON.stringify(body);
  let response = await postTalk(net, endpoint, payload, controller.signal);
  console.info("[talk] chat response", { endpoint, status: response.status, ok: response.ok });
  if (response.status === 401 && endpoint === TALK_PATH) {
    response.body?.cancel().catch(() => {});
    net.forgetRejectedSession();
    console.warn("[talk] /api/talk 401 — token rejected; falling back to /api/talk-free");
    endpoint = TALK_FREE_PATH;
    response = await postTalk(net, endpoint, payload, controller.signal);
    console.info("[talk] chat(free) response", { status: response.status, ok: response.ok });
  }
  if (!response.ok) {
    const text = await readSome(response, 300);
    console.error("[talk] chat FAILED (final)", { endpoint, status: response.status, body: text });
    throw new TurnFailure("final answer");
  }
  if (!response.body) throw new Error("no body");
  console.info("[talk] streaming started", { endpoint });
  deps.loop.setVoiceState("speaking");
  const outcome = await readReplyStream(response.body, {
    onEvent: replyEventHandler(deps, turn.document),
    signal: controller.signal,
    onWatchdog: () => controller.abort(),
  });
  if (outcome === "watchdog") {
    console.error("[talk] stream watchdog fired — no token within 30s, aborted", { endpoint });
    throw new TurnFailure("watchdog");
  }
  if (outcome === "cut") {
    console.warn("[talk] reply cut: longer than the page reads", { endpoint });
    deps.view.setError(deps.texts.replyCut());
  }
}

/** One streamed event: its text (to the reply, or to the document being written), its action, its profile updates. */
function replyEventHandler(
  { conversation, view, reply, shell, memory, buildDataVizPositions }: AskAssistantDeps,
  doc: DocumentMode,
) {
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
        const cloud = buildDataVizPositions(event["spec"]);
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

/** A turn that failed takes its message back and says why; a stop or a newer turn ends it silently. */
function endFailedTurn({ conversation, view, loop, texts }: AskAssistantDeps, turn: Turn, error: unknown) {
  let shown: string;
  if (error instanceof TurnFailure) shown = texts.somethingWrong();
  else if (turn.controller.signal.aborted) return;
  else {
    console.error("[talk] ask() threw (network/stream/parse)", error);
    shown = isConnectionError(error) ? texts.noConnection() : texts.somethingWrong();
  }
  conversation.dispatch({ type: "withdrawn", message: turn.message });
  view.setError(shown);
  loop.setVoiceState("idle");
}

/** The reply is kept, stored and told of; once it has been spoken the screen listens again. */
async function afterReply(deps: AskAssistantDeps, turn: Turn) {
  const { loop, conversation, view, reply, memory, shell } = deps;
  const { asked, speech, document: doc } = turn;
  const { signal } = turn.controller;
  if (signal.aborted) return;
  reply.flush();
  speech.finish();
  const replyText = reply.replyText();
  conversation.dispatch({ type: "answered", content: replyText });
  const turnId = await memory.addConversation(loop.state.sessionId, asked, replyText).catch(() => null);
  const notice = noticeText(replyText);
  notifyPush(deps, notice);
  storeMemories(memory, asked, replyText, turnId);
  if (replyText !== "" && shell.isDesktopShell()) shell.emitNative("orva://response", notice).catch(() => {});
  if (doc.active && doc.stripped.trim() !== "") {
    view.updateDocument({ open: true });
    doc.active = false;
    saveDocument(deps, doc);
  }
  await speech.drained().catch(() => {});
  // A stop or a newer turn while the speech played owns the screen now.
  if (signal.aborted) return;
  loop.state.liveAmplitude.current = 0;
  loop.setVoiceState("listening");
  view.setTranscript("");
  await refreshNoiseFloor(deps);
  if (signal.aborted) return;
  if (!loop.takeQueuedUtterance()) loop.startDetection();
}

function saveDocument({ net, view, conversation }: AskAssistantDeps, doc: DocumentMode) {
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

function notifyPush({ page, net }: AskAssistantDeps, body: string) {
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

function storeMemories(memory: MemoryServices, asked: string, replyText: string, turnId: string | null) {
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

/** The room's level while nothing is said, so the next detection starts above it. */
async function refreshNoiseFloor({ loop, page }: AskAssistantDeps) {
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
