// Memory sync with the main service: the memory context (profile, persona,
// profile sections, entity graph, newest embeddings) as per-device entries,
// and conversation turns moved incrementally behind two cursors. A pull or
// push whose request failed rejects with `SyncFailedError` once it has kept
// what did arrive, so a caller can tell a finished sync from a failed one.
import { getDeviceId } from "../device-identity.ts";
import { getAccessToken } from "../token-store.ts";
import {
  addPulledConversation,
  addPulledEmbedding,
  allEmbeddings,
  allEntities,
  allRelationships,
  getMetadata,
  listConversations,
  mergePulledRelationship,
  setMetadata,
  upsertEntity,
} from "../storage/local-store.ts";
import type { ConversationTurn, MemoryEmbedding, MemoryEntity } from "../storage/records.ts";
import { getWithToken, isRecord, postJson, readJson } from "./remote.ts";

export interface ContextEntry {
  key: string;
  value: string;
  updated_at?: string;
}

export interface SyncedTurn {
  device_id: string;
  turn_at: string;
  user_message: string;
  assistant_message: string;
}

export const PUSH_DELAY_MS = 5_000;
export const CONTEXT_EMBEDDINGS = 100;
export const PULL_PAGE = 200;
export const PUSH_BATCH = 50;
export const PULL_CURSOR_KEY = "last_sync_pull_cursor";
export const PUSH_CURSOR_KEY = "last_sync_push_cursor";
const SYNCED_PREFIX = "sync-";

/** The text keys merged as "newest non-empty value wins", in merge order. */
export const TEXT_KEYS = [
  "persona_addendum",
  "profile_skills",
  "profile_career_goals",
  "profile_health_goals",
  "profile_education",
  "profile_identity",
] as const;
const SECTION_KEYS = TEXT_KEYS.slice(1);

export class SyncFailedError extends Error {
  constructor(what: string) {
    super(`${what} did not reach the service`);
    this.name = "SyncFailedError";
  }
}

let pushTimer: ReturnType<typeof setTimeout> | null = null;

/** Folds a burst of local changes into one context push, 5 s after the last. */
export function scheduleMemoryContextPush(): Promise<void> {
  if (typeof setTimeout !== "function") return pushMemoryContext().catch(() => {});
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = setTimeout(() => {
    pushTimer = null;
    pushMemoryContext().catch(() => {});
  }, PUSH_DELAY_MS);
  return Promise.resolve();
}

// A failing read counts as empty: the push then leaves that entry out.
function orEmpty<T>(read: Promise<T>, empty: T): Promise<T> {
  return read.catch(() => empty);
}

function isEmptyValue(value: string): boolean {
  return value === "" || value === "[]" || value === "{}";
}

/** This device's memory context as the entries a push sends, empty ones left out. */
export async function buildContextEntries(): Promise<ContextEntry[]> {
  const [entities, relationships, profile, embeddings, persona, ...sections] = await Promise.all([
    orEmpty(allEntities(), []),
    orEmpty(allRelationships(), []),
    orEmpty(getMetadata("profile"), ""),
    orEmpty(allEmbeddings(), []),
    orEmpty(getMetadata("persona_addendum"), ""),
    ...SECTION_KEYS.map((key) => orEmpty(getMetadata(key), "")),
  ]);
  const newest = [...embeddings].sort((a, b) => b.createdAt - a.createdAt).slice(0, CONTEXT_EMBEDDINGS);
  const entries: ContextEntry[] = [
    { key: "profile", value: profile || "{}" },
    {
      key: "entities",
      value: JSON.stringify(
        entities.map(({ id, type, name, confidence, createdAt }) => ({ id, type, name, confidence, createdAt })),
      ),
    },
    {
      key: "relationships",
      value: JSON.stringify(
        relationships.map(({ key, fromId, toId, type, weight, updatedAt }) => ({
          key,
          fromId,
          toId,
          type,
          weight,
          updatedAt,
        })),
      ),
    },
    { key: "persona_addendum", value: persona },
    {
      key: "embeddings",
      value: JSON.stringify(newest.map(({ id, text, vector, createdAt }) => ({ id, text, vector, createdAt }))),
    },
    ...SECTION_KEYS.map((key, i) => ({ key, value: sections[i] })),
  ];
  return entries.filter((e) => !isEmptyValue(e.value));
}

/** Sends this device's memory context; without a token or without content nothing is sent. */
export async function pushMemoryContext(): Promise<void> {
  const token = getAccessToken();
  if (!token) return;
  const entries = await buildContextEntries();
  if (entries.length === 0) return;
  // The next push sends the full state again; this one only says it failed.
  let response: Response;
  try {
    response = await postJson("/api/sync/context", token, { device_id: getDeviceId(), entries });
  } catch {
    throw new SyncFailedError("the memory context push");
  }
  response.body?.cancel().catch(() => {});
  if (!response.ok) throw new SyncFailedError("the memory context push");
}

// A push still waiting in the debounce goes out first, so the server holds
// what was written locally in the last seconds before its state replaces ours.
async function flushPendingPush(): Promise<boolean> {
  if (pushTimer === null) return true;
  clearTimeout(pushTimer);
  pushTimer = null;
  return pushMemoryContext().then(
    () => true,
    () => false,
  );
}

function timeOf(entry: ContextEntry): number {
  const t = Date.parse(entry.updated_at ?? "");
  return Number.isNaN(t) ? -Infinity : t;
}

function parseJson(value: string): unknown {
  try {
    return JSON.parse(value);
  } catch {
    return undefined;
  }
}

function isEntity(value: unknown): value is Omit<MemoryEntity, "createdAt"> {
  return (
    isRecord(value) &&
    typeof value.id === "string" &&
    typeof value.type === "string" &&
    typeof value.name === "string" &&
    typeof value.confidence === "number"
  );
}

function isRelationship(value: unknown): value is { fromId: string; toId: string; type: string; weight: number } {
  return (
    isRecord(value) &&
    typeof value.fromId === "string" &&
    typeof value.toId === "string" &&
    typeof value.type === "string" &&
    typeof value.weight === "number"
  );
}

function isEmbedding(value: unknown): value is MemoryEmbedding {
  return (
    isRecord(value) &&
    typeof value.id === "string" &&
    typeof value.text === "string" &&
    Array.isArray(value.vector) &&
    value.vector.every((n) => typeof n === "number")
  );
}

/** Later profile entries win key by key; the result replaces the local profile when it has a key. */
export function mergeProfiles(entries: ContextEntry[]): Record<string, unknown> {
  const merged: Record<string, unknown> = {};
  const ordered = entries.map((e, i) => ({ e, i })).sort((a, b) => timeOf(a.e) - timeOf(b.e) || a.i - b.i);
  for (const { e } of ordered) {
    const parsed = parseJson(e.value);
    if (isRecord(parsed)) Object.assign(merged, parsed);
  }
  return merged;
}

/** The value of the newest entry with a non-empty value, or null when all are empty. */
export function newestValue(entries: ContextEntry[]): string | null {
  let best: ContextEntry | null = null;
  for (const e of entries) {
    if (e.value === "") continue;
    if (best === null || timeOf(e) > timeOf(best)) best = e;
  }
  return best === null ? null : best.value;
}

/** Per id the entity with the highest confidence; the first seen keeps a tie. */
export function strongestEntities(entries: ContextEntry[]): Omit<MemoryEntity, "createdAt">[] {
  const byId = new Map<string, Omit<MemoryEntity, "createdAt">>();
  for (const e of entries) {
    const parsed = parseJson(e.value);
    if (!Array.isArray(parsed)) continue;
    for (const item of parsed) {
      if (!isEntity(item)) continue;
      const held = byId.get(item.id);
      if (held === undefined || item.confidence > held.confidence) {
        byId.set(item.id, { id: item.id, type: item.type, name: item.name, confidence: item.confidence });
      }
    }
  }
  return [...byId.values()];
}

function firstEmbeddings(entries: ContextEntry[]): MemoryEmbedding[] {
  const byId = new Map<string, MemoryEmbedding>();
  const now = Date.now();
  for (const e of entries) {
    const parsed = parseJson(e.value);
    if (!Array.isArray(parsed)) continue;
    for (const item of parsed) {
      if (!isEmbedding(item) || byId.has(item.id)) continue;
      const createdAt = typeof item.createdAt === "number" && Number.isFinite(item.createdAt) ? item.createdAt : now;
      byId.set(item.id, { id: item.id, text: item.text, vector: item.vector, createdAt });
    }
  }
  return [...byId.values()];
}

/** Applies relationships received from the service to the local graph (idempotent). */
export async function applyPulledRelationships(
  relationships: Array<{ fromId: string; toId: string; type: string; weight: number }>,
): Promise<void> {
  for (const r of relationships) await mergePulledRelationship(r.fromId, r.toId, r.type, r.weight);
}

/** Fetches every device's context entries and merges them into the local store. */
export async function pullMemoryContext(token: string): Promise<void> {
  const pushed = await flushPendingPush();
  const deviceId = getDeviceId();
  const failed = new SyncFailedError("the memory context pull");
  let reply: unknown;
  try {
    const response = await getWithToken(
      "/api/sync/context",
      token,
      deviceId ? { "x-device-fingerprint": deviceId } : {},
    );
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      throw failed;
    }
    reply = await readJson(response);
  } catch {
    throw failed;
  }
  if (!isRecord(reply) || !Array.isArray(reply.entries)) throw failed;
  const entries = reply.entries.filter(
    (e): e is ContextEntry => isRecord(e) && typeof e.key === "string" && typeof e.value === "string",
  );
  const withKey = (key: string) => entries.filter((e) => e.key === key);

  const profile = mergeProfiles(withKey("profile"));
  if (Object.keys(profile).length > 0) await setMetadata("profile", JSON.stringify(profile));
  for (const key of TEXT_KEYS) {
    const value = newestValue(withKey(key));
    if (value !== null) await setMetadata(key, value);
  }
  for (const entity of strongestEntities(withKey("entities"))) await upsertEntity(entity);
  for (const e of withKey("relationships")) {
    const parsed = parseJson(e.value);
    if (!Array.isArray(parsed)) continue;
    await applyPulledRelationships(parsed.filter(isRelationship));
  }
  for (const embedding of firstEmbeddings(withKey("embeddings"))) await addPulledEmbedding(embedding);
  if (!pushed) throw new SyncFailedError("the memory context push");
}

function isSyncedTurn(value: unknown): value is SyncedTurn {
  return (
    isRecord(value) &&
    typeof value.device_id === "string" &&
    typeof value.turn_at === "string" &&
    typeof value.user_message === "string" &&
    typeof value.assistant_message === "string"
  );
}

/** The local form of a turn received from another device. */
export function pulledTurn(turn: SyncedTurn): ConversationTurn | null {
  const createdAt = Date.parse(turn.turn_at);
  if (Number.isNaN(createdAt)) return null;
  return {
    id: `${SYNCED_PREFIX}${turn.device_id}-${turn.turn_at}`,
    sessionId: `${SYNCED_PREFIX}${turn.device_id}`,
    userMessage: turn.user_message,
    assistantMessage: turn.assistant_message,
    createdAt,
  };
}

/** Takes other devices' turns page by page after the pull cursor; returns how many came. */
export async function pullConversations(token: string): Promise<number> {
  const own = getDeviceId();
  let cursor = await getMetadata(PULL_CURSOR_KEY);
  let count = 0;
  let failed = false;
  for (;;) {
    const query = cursor ? `?since=${encodeURIComponent(cursor)}&limit=${PULL_PAGE}` : `?limit=${PULL_PAGE}`;
    let reply: unknown;
    try {
      const response = await getWithToken(`/api/sync/conversations${query}`, token);
      if (!response.ok) {
        response.body?.cancel().catch(() => {});
        failed = true;
        break;
      }
      reply = await readJson(response);
    } catch {
      failed = true;
      break;
    }
    if (!isRecord(reply) || !Array.isArray(reply.turns)) {
      failed = true;
      break;
    }
    if (reply.turns.length === 0) break;
    const page = reply.turns;
    for (const turn of page) {
      if (!isSyncedTurn(turn) || turn.device_id === own) continue;
      const stored = pulledTurn(turn);
      if (stored === null) continue;
      await addPulledConversation(stored);
      count++;
    }
    const last: unknown = page[page.length - 1];
    const next = isRecord(last) && typeof last.turn_at === "string" ? last.turn_at : cursor;
    const advanced = next !== cursor;
    if (advanced) {
      cursor = next;
      await setMetadata(PULL_CURSOR_KEY, cursor);
    }
    // A service that answers `since` inclusively must not make this loop.
    if (page.length < PULL_PAGE || !advanced) break;
  }
  if (failed) throw new SyncFailedError("the conversation pull");
  return count;
}

/** Sends this device's turns newer than the push cursor, oldest first, in batches of 50. */
export async function pushConversations(token: string): Promise<void> {
  const own = getDeviceId();
  const stored = Number(await getMetadata(PUSH_CURSOR_KEY));
  const cursor = Number.isFinite(stored) ? stored : 0;
  const turns = (await listConversations())
    .filter((t) => !t.id.startsWith(SYNCED_PREFIX) && t.createdAt > cursor)
    .sort((a, b) => a.createdAt - b.createdAt);
  if (turns.length === 0) return;
  let sent = cursor;
  let failed = false;
  for (let i = 0; i < turns.length; i += PUSH_BATCH) {
    const batch = turns.slice(i, i + PUSH_BATCH);
    const body: { turns: SyncedTurn[] } = {
      turns: batch.map((t) => ({
        device_id: own,
        turn_at: new Date(t.createdAt).toISOString(),
        user_message: t.userMessage,
        assistant_message: t.assistantMessage,
      })),
    };
    try {
      const response = await postJson("/api/sync/conversations", token, body);
      response.body?.cancel().catch(() => {});
      if (!response.ok) {
        failed = true;
        break;
      }
    } catch {
      failed = true;
      break;
    }
    sent = batch[batch.length - 1].createdAt;
  }
  if (sent > cursor) await setMetadata(PUSH_CURSOR_KEY, String(sent));
  if (failed) throw new SyncFailedError("the conversation push");
}
