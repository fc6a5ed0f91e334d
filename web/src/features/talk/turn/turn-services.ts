// The real collaborators of a turn: the local memory, the main service, the
// shell, the page, the reply's text path and its speech queue. The screen
// hands these to createAskAssistant together with its own state and setters.
import { getSessionId } from "../../../lib/analytics.ts";
import { apiFetch } from "../../../lib/api-client.ts";
import { emitNative, isDesktopShell, openWebAddress } from "../../../lib/bridge.ts";
import { embedText } from "../../../lib/memory/embeddings.ts";
import { buildUsagePatterns, extractMemories, maybeReflect } from "../../../lib/memory/extraction.ts";
import { getProfile, updateProfileField } from "../../../lib/memory/profile.ts";
import { recallMemories, shouldRecall } from "../../../lib/memory/recall.ts";
import { scheduleMemoryContextPush } from "../../../lib/memory/sync.ts";
import { localChat } from "../../../lib/local-model/chat.ts";
import { localModelId } from "../../../lib/local-model/inference-mode.ts";
import { ttsStrategy } from "../../../lib/platform.ts";
import { ACCESS_TOKEN_KEY, forgetRejectedSession, readKey } from "../../../lib/session-keys.ts";
import { addConversation, recentConversations, saveEmbedding } from "../../../lib/storage/local-store.ts";
import type { ShapeCatalogEntry } from "../../../lib/body/catalog.ts";
import { createSpeechQueue, type SpeechQueue } from "../../../lib/talk/speech-queue.ts";
import type {
  LocalModelServices,
  MemoryServices,
  NetworkServices,
  PageServices,
  ReplyText,
  ShellServices,
  TurnSpeechOptions,
} from "./turn-deps.ts";
import { createReplyDeltaHandler, type ReplyBodyControls, type ReplyDeltaHandler } from "./reply-delta.ts";
import type { TalkLoopState } from "../loop/talk-loop.ts";

export const memoryServices: MemoryServices = {
  recentConversations,
  addConversation,
  scheduleMemoryContextPush,
  shouldRecall,
  embedText,
  recallMemories,
  saveEmbedding,
  getProfile,
  updateProfileField,
  extractMemories,
  maybeReflect,
  buildUsagePatterns,
};

export const localModelServices: LocalModelServices = { localModelId, localChat };

export const networkServices: NetworkServices = {
  apiFetch,
  isSignedIn: () => Boolean(readKey(ACCESS_TOKEN_KEY)),
  forgetRejectedSession,
};

/** The shell's side of a turn; `noteCopiedByReply` is the desktop context's, so a copied reply is not sent back. */
export function shellServices(noteCopiedByReply?: (text: string) => void): ShellServices {
  return {
    isDesktopShell,
    emitNative,
    openWebAddress,
    // async: a page without the clipboard interface rejects rather than throws
    writeClipboard: async (text) => navigator.clipboard.writeText(text),
    noteCopiedByReply,
  };
}

async function pushEndpoint(): Promise<string | null> {
  if (typeof navigator === "undefined" || !("serviceWorker" in navigator)) return null;
  const registration = await navigator.serviceWorker.ready;
  const subscription = await registration.pushManager?.getSubscription();
  return subscription?.endpoint ?? null;
}

export const pageServices: PageServices = {
  language: () => (typeof navigator !== "undefined" && navigator.language) || "en",
  isHidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  pushEndpoint,
  getSessionId,
  ttsStrategy: () =>
    ttsStrategy({
      userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
      hasDesktopShell: isDesktopShell(),
    }),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface ReplyTextDeps {
  /** The body's setters; `clearDataView` also clears the turn's data-view flag. */
  body: ReplyBodyControls;
  shapeCatalog(): readonly ShapeCatalogEntry[];
  /** The shown reply text, whole, after every change. */
  showReplyText(text: string): void;
}

/**
 * The reply's text path over the tag handler: one handler (and held-back text) per reply. Pieces are
 * appended; the screen is shown the text at most once a task, and at once when the reply ends.
 */
export function createReplyText(deps: ReplyTextDeps): ReplyText {
  let text = "";
  let handler: ReplyDeltaHandler | null = null;
  let showing: ReturnType<typeof setTimeout> | null = null;
  const showNow = () => {
    if (showing !== null) clearTimeout(showing);
    showing = null;
    deps.showReplyText(text);
  };
  const append = (piece: string) => {
    text += piece;
    showing ??= setTimeout(showNow, 0);
  };
  const clear = () => {
    text = "";
    showNow();
  };
  return {
    reset() {
      handler = null;
      clear();
    },
    begin(speech: SpeechQueue) {
      clear();
      handler = createReplyDeltaHandler({
        body: deps.body,
        shapeCatalog: deps.shapeCatalog,
        appendReplyText: append,
        speech,
      });
    },
    handleReplyDelta: (delta) => handler?.handleReplyDelta(delta),
    replyText: () => text,
    flush: () => {
      handler?.flush();
      showNow();
    },
  };
}

/** Each reply's speech queue, playing through the screen's engine at its volume, driving its amplitude. */
export function speechQueuesFor(
  state: Pick<TalkLoopState, "audioEngine" | "playbackVolume" | "liveAmplitude">,
): (options: TurnSpeechOptions) => SpeechQueue {
  return ({ strategy, signal }) =>
    createSpeechQueue({
      strategy,
      signal,
      engine: () => state.audioEngine,
      volumeRef: state.playbackVolume,
      onAmplitude: (value) => {
        state.liveAmplitude.current = value;
      },
    });
}
