// The talk screen's start-up work: the push subscription, the local store's
// chain and, when signed in, the remote registrations and pulls. Every
// collaborator comes in through `StartupDeps`, so the order is testable.
import { apiFetch } from "../../../lib/api-client.ts";
import { getShapeCatalog, refreshShapeCatalog } from "../../../lib/body/catalog.ts";
import type { ShapeCatalogEntry } from "../../../lib/body/catalog.ts";
import { getDeviceName, refreshDeviceFingerprint } from "../../../lib/device-identity.ts";
import { warmEmbeddingsWorker } from "../../../lib/memory/embeddings.ts";
import { pullMemoryContext, scheduleMemoryContextPush } from "../../../lib/memory/sync.ts";
import { ACCESS_TOKEN_KEY, readKey } from "../../../lib/session-keys.ts";
import { persistStorage, purgeOldConversations, recentConversations } from "../../../lib/storage/local-store.ts";
import type { ConversationTurn, DocumentTitle } from "../../../lib/storage/records.ts";
import type { ChatMessage } from "../turn/talk-request.ts";

export const MEMORY_PULL_INTERVAL_MS = 300_000;

export type { ChatMessage };

export interface StartupDeps {
  token: () => string | null;
  persistStorage: () => Promise<void>;
  purgeOldConversations: () => Promise<void>;
  warmEmbeddingsWorker: () => void;
  recentConversations: (limit: number) => Promise<ConversationTurn[]>;
  refreshDeviceFingerprint: () => Promise<string>;
  getDeviceName: () => string;
  pullMemoryContext: (token: string) => Promise<void>;
  scheduleMemoryContextPush: () => Promise<void>;
  refreshShapeCatalog: (token: string) => Promise<void>;
  getShapeCatalog: () => Promise<ShapeCatalogEntry[]>;
  apiFetch: (path: string, init?: RequestInit) => Promise<Response>;
}

/** What the chain hands back to the screen as it goes. */
export interface StartupSinks {
  /** The stored turns as history, oldest first, and the newest reply (tags still in it). */
  seedHistory: (messages: ChatMessage[], lastReply: string) => void;
  setSignedIn: () => void;
  setShapeCatalog: (entries: ShapeCatalogEntry[]) => void;
  setDocumentTitles: (titles: DocumentTitle[]) => void;
}

export const defaultStartupDeps: StartupDeps = {
  token: () => readKey(ACCESS_TOKEN_KEY),
  persistStorage,
  purgeOldConversations,
  warmEmbeddingsWorker,
  recentConversations,
  refreshDeviceFingerprint,
  getDeviceName,
  pullMemoryContext,
  scheduleMemoryContextPush,
  refreshShapeCatalog,
  getShapeCatalog,
  apiFetch,
};

const ignore = () => {};

function historyOf(turns: ConversationTurn[]): ChatMessage[] {
  return [...turns]
    .sort((a, b) => a.createdAt - b.createdAt)
    .flatMap((t) => [
      { role: "user" as const, content: t.userMessage },
      { role: "assistant" as const, content: t.assistantMessage },
    ]);
}

/** Pulls the memory context, then schedules a push; never fails. */
export async function pullMemory(deps: Pick<StartupDeps, "token" | "pullMemoryContext" | "scheduleMemoryContextPush">) {
  const token = deps.token();
  if (!token) return;
  // A failed pull still leaves this device's context to be pushed; the next pull tries again.
  await deps.pullMemoryContext(token).catch(() => {});
  await deps.scheduleMemoryContextPush().catch(() => {});
}

/**
 * The local chain one step after the other (a failure there ends it), then the
 * signed-in work started together without waiting. Resolves when the local
 * chain has ended; never fails.
 */
export async function runStartupChain(sinks: StartupSinks, deps: StartupDeps = defaultStartupDeps): Promise<void> {
  try {
    await deps.persistStorage();
    await deps.purgeOldConversations();
    deps.warmEmbeddingsWorker();
    const turns = await deps.recentConversations(6);
    if (turns.length > 0) {
      const history = historyOf(turns);
      sinks.seedHistory(history, history[history.length - 1].content);
    }
  } catch {
    return;
  }
  const token = deps.token();
  if (!token) return;
  sinks.setSignedIn();
  void (async () => {
    const fingerprint = await deps.refreshDeviceFingerprint();
    if (fingerprint) {
      await deps.apiFetch("/auth/device", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ fingerprint, name: deps.getDeviceName() }),
      });
    }
  })().catch(ignore);
  void pullMemory(deps);
  void (async () => {
    await deps.refreshShapeCatalog(token);
    sinks.setShapeCatalog(await deps.getShapeCatalog());
  })().catch(ignore);
  void (async () => {
    const res = await deps.apiFetch("/api/documents/titles");
    if (!res.ok) return;
    const titles: unknown = await res.json();
    if (Array.isArray(titles)) sinks.setDocumentTitles(titles as DocumentTitle[]);
  })().catch(ignore);
}

/** Pulls the memory context whenever the page becomes visible and every 300 s; returns the undo. */
export function startMemoryPulls(deps: StartupDeps = defaultStartupDeps): () => void {
  const onVisible = () => {
    if (document.visibilityState === "visible") void pullMemory(deps);
  };
  document.addEventListener("visibilitychange", onVisible);
  const timer = setInterval(() => void pullMemory(deps), MEMORY_PULL_INTERVAL_MS);
  return () => {
    document.removeEventListener("visibilitychange", onVisible);
    clearInterval(timer);
  };
}

/**
 * Registers the service worker and, only when notifications are already
 * allowed, subscribes to pushes and tells the main service. The permission is
 * never asked for here; every failure is ignored.
 */
export async function subscribeToPushes(deps: Pick<StartupDeps, "token" | "apiFetch"> = defaultStartupDeps) {
  try {
    if (typeof navigator === "undefined" || !("serviceWorker" in navigator)) return;
    const registration = await navigator.serviceWorker.register("/sw.js");
    if (typeof Notification === "undefined" || Notification.permission !== "granted") return;
    const subscription = await registration.pushManager.subscribe({ userVisibleOnly: true });
    await deps.apiFetch("/api/push/subscribe", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ subscription: subscription.toJSON(), userId: deps.token() ? "me" : null }),
    });
  } catch {
    // Pushes are an extra; the screen works without them.
  }
}
