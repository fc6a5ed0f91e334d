// Decks in and out of the page: share codes, the service's generated and community decks, and
// the credential a mastered deck can earn.
import { ApiError, apiDelete, apiGet, apiPost } from "../../lib/api-client.ts";
import { VELMI_BASE } from "../../lib/build-config.ts";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import type { Deck, LearnQuestion } from "./grading.ts";
import { makeId, newReview } from "./schedule.ts";
import { validateImportedQuestion } from "./validate-question.ts";

export const SHARE_PREFIX = "ORVALEARN1:";

function toBase64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text: string): Uint8Array | null {
  let b64 = text.replace(/-/g, "+").replace(/_/g, "/");
  while (b64.length % 4 !== 0) b64 += "=";
  try {
    return Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

export function encodeShareCode(deck: Deck): string {
  const payload = { v: 1, t: deck.title, q: deck.cards.map((c) => c.question) };
  return SHARE_PREFIX + toBase64Url(new TextEncoder().encode(JSON.stringify(payload)));
}

/**
 * A deck from checked questions, each under a fresh id: an incoming id is never kept, so two
 * questions that came with one id stay two cards. Null when no question passes.
 */
export function deckFromQuestions(title: unknown, subtitle: string, questions: unknown, now: number): Deck | null {
  if (!Array.isArray(questions)) return null;
  const checked = questions.map(validateImportedQuestion).filter((q): q is LearnQuestion => q !== null);
  if (checked.length === 0) return null;
  const seen = new Set<string>();
  for (const q of checked) {
    while (seen.has(q.id)) q.id = makeId("q");
    seen.add(q.id);
  }
  return {
    id: makeId("deck"),
    title: typeof title === "string" && title.trim() !== "" ? title.trim() : "Imported deck",
    subtitle,
    createdAt: now,
    cards: checked.map((question) => ({ question, review: newReview(now) })),
  };
}

export function decodeShareCode(text: string, now: number): Deck | null {
  let payload = text.trim();
  if (!payload) return null;
  if (payload.startsWith(SHARE_PREFIX)) payload = payload.slice(SHARE_PREFIX.length).trim();
  const bytes = fromBase64Url(payload);
  if (!bytes) return null;
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const { t, q } = value as { t?: unknown; q?: unknown };
  return deckFromQuestions(t, "imported", q, now);
}

// The service.

export interface MarketplaceSummary {
  id: string;
  title: string;
  tag?: string;
  install_count: number;
  description?: string;
}

export function listMarketplaceDecks({ q, tag, limit }: { q?: string; tag?: string; limit?: number } = {}) {
  const query = new URLSearchParams();
  if (q) query.set("q", q);
  if (tag) query.set("tag", tag);
  if (limit !== undefined) query.set("limit", String(limit));
  const text = query.toString();
  return apiGet<MarketplaceSummary[]>(`/marketplace/decks${text ? `?${text}` : ""}`);
}

export const getMarketplaceDeck = (id: string) =>
  apiGet<{ title?: unknown; tag?: unknown; questions?: unknown }>(`/marketplace/decks/${encodeURIComponent(id)}`);

export const publishMarketplaceDeck = (body: { title: string; questions: LearnQuestion[]; description?: string }) =>
  apiPost<{ id?: unknown }>("/marketplace/decks", body);

export const unpublishMarketplaceDeck = (id: string) => apiDelete(`/marketplace/decks/${encodeURIComponent(id)}`);

export const issueCredential = (body: { skill: string; level: string; score: number; evidence?: string }) =>
  apiPost<{ vc?: { id?: unknown }; ref?: { vc_id?: unknown } }>("/credentials/issue", body);

export async function generateDeck(topic: string, count: number, level: string, now: number): Promise<Deck | null> {
  const reply = await apiPost<{ title?: unknown; questions?: unknown }>("/learn/generate-deck", {
    topic: topic.trim(),
    count,
    level,
  });
  const title = typeof reply?.title === "string" && reply.title.trim() !== "" ? reply.title : topic;
  return deckFromQuestions(title, topic.trim(), reply?.questions, now);
}

export async function installMarketplaceDeck(id: string, now: number): Promise<Deck | null> {
  const deck = await getMarketplaceDeck(id);
  const tag = typeof deck?.tag === "string" && deck.tag.trim() !== "" ? deck.tag.trim() : "community";
  return deckFromQuestions(deck?.title, tag, deck?.questions, now);
}

export type CredentialOutcome = "signIn" | "comingSoon" | "needsSetup" | "retry";

function velmiDomain(): string | null {
  try {
    return new URL(VELMI_BASE).hostname.toLowerCase() || null;
  } catch {
    return null;
  }
}

const NOT_READY = ["not enabled", "credentials_enabled", "velmi_api_url", "coming soon", "not configured"];

export function classifyCredentialError(error: unknown): CredentialOutcome {
  if (!(error instanceof ApiError)) return "retry";
  const body = error.body.toLowerCase();
  if (error.status === 401) return "signIn";
  if (error.status === 503) return "comingSoon";
  if (error.status >= 500) {
    const domain = velmiDomain();
    return NOT_READY.some((w) => body.includes(w)) || (domain !== null && body.includes(domain))
      ? "comingSoon"
      : "retry";
  }
  if (error.status === 400 && body.includes("did")) return "needsSetup";
  return "retry";
}

// What the page keeps of the exchange.

export type CredentialRecord =
  { status: "earned"; vcId: string; at: number } | { status: "attempted"; lastOutcome: CredentialOutcome; at: number };

export const PUBLISHED_KEY = "learn_published_ids";
export const CREDENTIALS_KEY = "learn_credentials";

async function readObject(key: string): Promise<Record<string, unknown>> {
  try {
    const value: unknown = JSON.parse(await getMetadata(key));
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export async function loadPublishedIds(): Promise<Record<string, string>> {
  return Object.fromEntries(
    Object.entries(await readObject(PUBLISHED_KEY)).filter((e): e is [string, string] => typeof e[1] === "string"),
  );
}

export async function loadCredentialRecords(): Promise<Record<string, CredentialRecord>> {
  return Object.fromEntries(
    Object.entries(await readObject(CREDENTIALS_KEY)).filter(
      (e): e is [string, CredentialRecord] => !!e[1] && typeof e[1] === "object" && "status" in e[1],
    ),
  );
}

export const savePublishedIds = (ids: Record<string, string>) => setMetadata(PUBLISHED_KEY, JSON.stringify(ids));
export const saveCredentialRecords = (records: Record<string, CredentialRecord>) =>
  setMetadata(CREDENTIALS_KEY, JSON.stringify(records));

/** The Velmi service's public page that verifies a credential. */
export const verifyLink = (vcId: string) => `${VELMI_BASE}/verify/${encodeURIComponent(vcId)}`;
