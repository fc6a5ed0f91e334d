// Memory and conversations between this device and the main service.
import { useEffect, useRef, useState } from "react";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { readKey, writeKey } from "../../lib/session-keys.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { Section, SwitchRow, buttonLook } from "./section.tsx";

const loadStore = () => import("../../lib/storage/local-store.ts");
const loadSync = () => import("../../lib/memory/sync.ts");

interface Counts {
  entities: number;
  connections: number;
  conversations: number;
}

type Status = "idle" | "syncing" | "success" | "error";

async function countLocal(): Promise<Counts> {
  const store = await loadStore();
  const [conversations, entities, relationships] = await Promise.all([
    store.countConversations().catch(() => 0),
    store.allEntities().catch(() => []),
    store.allRelationships().catch(() => []),
  ]);
  return { entities: entities.length, connections: relationships.length, conversations };
}

/**
 * Pushes, then pulls, what the switches allow; rejects when any request of it
 * failed, so the page never reports a sync that did not happen.
 */
export async function syncNow(token: string, memory: boolean, conversations: boolean): Promise<void> {
  const sync = await loadSync();
  const outcomes: PromiseSettledResult<unknown>[] = await Promise.allSettled([
    memory ? sync.scheduleMemoryContextPush() : null,
    conversations ? sync.pushConversations(token) : null,
  ]);
  outcomes.push(
    ...(await Promise.allSettled([
      memory ? sync.pullMemoryContext(token) : null,
      conversations ? sync.pullConversations(token) : null,
    ])),
  );
  const failed = outcomes.find((o) => o.status === "rejected");
  if (failed) throw (failed as PromiseRejectedResult).reason;
}

export function SyncSection() {
  const t = useTranslations("account");
  const locale = useLocale();
  const [lastSync, setLastSync] = useState<string | null>(null);
  const [counts, setCounts] = useState<Counts | null>(null);
  const [memory, setMemory] = useState(() => readKey("orva_sync_memory") !== "false");
  const [conversations, setConversations] = useState(() => readKey("orva_sync_conversations") === "true");
  const [status, setStatus] = useState<Status>("idle");
  const running = useRef(false);

  useEffect(() => {
    let live = true;
    void loadStore()
      .then((store) => store.getMetadata("last_sync_at"))
      .then((at) => live && at && setLastSync(at))
      .catch(() => {});
    void countLocal()
      .then((c) => live && setCounts(c))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (status !== "success" && status !== "error") return;
    const timer = setTimeout(() => setStatus("idle"), 3000);
    return () => clearTimeout(timer);
  }, [status]);

  const run = async () => {
    const token = getAccessToken();
    if (!token || running.current) return;
    running.current = true;
    setStatus("syncing");
    try {
      await syncNow(token, memory, conversations);
      const at = new Date().toISOString();
      setLastSync(at);
      await loadStore()
        .then((store) => store.setMetadata("last_sync_at", at))
        .catch(() => {});
      setCounts(await countLocal().catch(() => ({ entities: 0, connections: 0, conversations: 0 })));
      setStatus("success");
    } catch {
      setStatus("error");
    } finally {
      running.current = false;
    }
  };

  const when = lastSync ? formatSyncTime(lastSync, locale) : null;
  const label =
    status === "syncing"
      ? t("sync.syncing")
      : status === "success"
        ? t("sync.synced")
        : status === "error"
          ? t("sync.failed")
          : t("sync.now");

  return (
    <Section
      title={t("sync.heading")}
      aside={when ? <span className="text-xs text-zinc-400">{t("sync.lastSynced", { date: when })}</span> : null}
    >
      <p className="text-sm text-zinc-400">{t("sync.explain")}</p>
      {counts && (
        <p className="mt-2 text-xs text-zinc-300">
          {t("sync.entities", { count: counts.entities })}
          <span className="px-1.5 text-zinc-600" aria-hidden="true">
            ·
          </span>
          {t("sync.connections", { count: counts.connections })}
          <span className="px-1.5 text-zinc-600" aria-hidden="true">
            ·
          </span>
          {t("sync.conversations", { count: counts.conversations })}
        </p>
      )}
      <SwitchRow
        title={t("sync.memory")}
        description={t("sync.memoryDescription")}
        checked={memory}
        onChange={(on) => {
          setMemory(on);
          writeKey("orva_sync_memory", on ? "true" : "false");
        }}
      />
      <SwitchRow
        title={t("sync.conversationHistory")}
        description={t("sync.conversationHistoryDescription")}
        checked={conversations}
        onChange={(on) => {
          setConversations(on);
          writeKey("orva_sync_conversations", on ? "true" : "false");
        }}
      />
      <button
        type="button"
        className={`${buttonLook} mt-3`}
        disabled={status === "syncing" || (!memory && !conversations)}
        onClick={() => void run()}
        aria-live="polite"
      >
        {label}
      </button>
    </Section>
  );
}

function formatSyncTime(value: string, locale: string): string | null {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }).format(
    date,
  );
}
