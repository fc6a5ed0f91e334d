// The real collaborators of a turn: the local memory, the main service, the
// shell and the page. The screen hands these to createAskAssistant together
// with its own state, its setters and the reply's text and speech paths.
import { getSessionId } from "../../lib/analytics.ts";
import { apiFetch } from "../../lib/api-client.ts";
import { emitNative, isDesktopShell, openWebAddress } from "../../lib/bridge.ts";
import { embedText } from "../../lib/memory/embeddings.ts";
import { buildUsagePatterns, extractMemories, maybeReflect } from "../../lib/memory/extraction.ts";
import { getProfile, updateProfileField } from "../../lib/memory/profile.ts";
import { recallMemories, shouldRecall } from "../../lib/memory/recall.ts";
import { scheduleMemoryContextPush } from "../../lib/memory/sync.ts";
import { ttsStrategy } from "../../lib/platform.ts";
import { ACCESS_TOKEN_KEY, forgetRejectedSession, readKey } from "../../lib/session-keys.ts";
import { addConversation, recentConversations, saveEmbedding } from "../../lib/storage/local-store.ts";
import type { MemoryServices, NetworkServices, PageServices, ShellServices } from "./ask-assistant.ts";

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

export const networkServices: NetworkServices = {
  apiFetch,
  isSignedIn: () => Boolean(readKey(ACCESS_TOKEN_KEY)),
  forgetRejectedSession,
};

export function shellServices(noteCopiedByReply?: (text: string) => void): ShellServices {
  return {
    isDesktopShell,
    emitNative,
    openWebAddress,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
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
