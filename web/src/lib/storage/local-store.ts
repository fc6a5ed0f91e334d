// The page's local memory: conversation turns, embeddings, the entity graph and
// the metadata table, over SQLite inside the shell and IndexedDB in a browser.
// Conversation and embedding texts are sealed on the way in, unsealed on the way out.
import { isDesktopShell } from "../bridge.ts";
import { activeBackend } from "./active-backend.ts";
import { getDataAccess, getMetadata, setDataAccess, setMetadata } from "./metadata.ts";
import {
  EMBEDDING_CAP,
  relationshipKey,
  TURN_RETENTION_MS,
  type ConversationTurn,
  type MemoryEmbedding,
  type MemoryEntity,
  type MemoryRelationship,
} from "./records.ts";
import { seal, unseal } from "./sealed-text.ts";

// The metadata operations live in their own module (cheap to load for the
// settings readers) and are part of this store's set.
export { getDataAccess, getMetadata, setDataAccess, setMetadata };

function newTurnId(sessionId: string): string {
  return `${sessionId}-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

async function unsealTurn(turn: ConversationTurn): Promise<ConversationTurn> {
  const [userMessage, assistantMessage] = await Promise.all([unseal(turn.userMessage), unseal(turn.assistantMessage)]);
  return { ...turn, userMessage, assistantMessage };
}

function unsealTurns(turns: ConversationTurn[]): Promise<ConversationTurn[]> {
  return Promise.all(turns.map(unsealTurn));
}

function unsealEmbeddings(embeddings: MemoryEmbedding[]): Promise<MemoryEmbedding[]> {
  return Promise.all(embeddings.map(async (e) => ({ ...e, text: await unseal(e.text) })));
}

/** Stores one exchange and returns its id (also when the shell's database could not be opened). */
export async function addConversation(
  sessionId: string,
  userMessage: string,
  assistantMessage: string,
): Promise<string> {
  const [sealedUser, sealedAssistant] = await Promise.all([seal(userMessage), seal(assistantMessage)]);
  const id = newTurnId(sessionId);
  await activeBackend().insertConversation({
    id,
    sessionId,
    userMessage: sealedUser,
    assistantMessage: sealedAssistant,
    createdAt: Date.now(),
  });
  return id;
}

/** Stores a turn received from another device (texts sealed here) unless its id is already stored. */
export async function addPulledConversation(turn: ConversationTurn): Promise<void> {
  const [userMessage, assistantMessage] = await Promise.all([seal(turn.userMessage), seal(turn.assistantMessage)]);
  await activeBackend().insertConversationIfAbsent({ ...turn, userMessage, assistantMessage });
}

/** Turns oldest first, of one session when a session id is given. */
export async function listConversations(sessionId?: string): Promise<ConversationTurn[]> {
  return unsealTurns(await activeBackend().listConversations(sessionId));
}

export async function purgeOldConversations(): Promise<void> {
  await activeBackend().deleteConversationsBefore(Date.now() - TURN_RETENTION_MS);
}

/** The n newest turns, oldest first. */
export async function recentConversations(n = 6): Promise<ConversationTurn[]> {
  return unsealTurns(await activeBackend().recentConversations(n));
}

export function countConversations(): Promise<number> {
  return activeBackend().countConversations();
}

/** The n newest turns, newest first. */
export async function newestConversations(n = 200): Promise<ConversationTurn[]> {
  return unsealTurns(await activeBackend().newestConversations(n));
}

/** When the n newest turns were stored, newest first, nothing unsealed. */
export function newestConversationTimes(n = 200): Promise<number[]> {
  return activeBackend().newestConversationTimes(n);
}

/** Saves (or replaces) an embedding as the newest one, then keeps only the newest 500. */
export async function saveEmbedding(id: string, text: string, vector: number[]): Promise<void> {
  await activeBackend().putEmbedding({ id, text: await seal(text), vector, createdAt: Date.now() }, EMBEDDING_CAP);
}

/**
 * Stores an embedding received from another device with the time it carries,
 * unless its id is already stored, then keeps the newest 500: a pull never makes
 * old vectors look newer than this device's own.
 */
export async function addPulledEmbedding(embedding: MemoryEmbedding): Promise<void> {
  await activeBackend().insertEmbeddingIfAbsent({ ...embedding, text: await seal(embedding.text) }, EMBEDDING_CAP);
}

export async function allEmbeddings(): Promise<MemoryEmbedding[]> {
  return unsealEmbeddings(await activeBackend().allEmbeddings());
}

/** The n newest embeddings, newest first. */
export async function newestEmbeddings(n = 50): Promise<MemoryEmbedding[]> {
  return unsealEmbeddings(await activeBackend().newestEmbeddings(n));
}

/** The n newest embeddings, newest first, texts as stored (sealed): for scoring, where only the winners are read. */
export function newestEmbeddingsSealed(n = 50): Promise<MemoryEmbedding[]> {
  return activeBackend().newestEmbeddings(n);
}

export function allEntities(): Promise<MemoryEntity[]> {
  return activeBackend().allEntities();
}

/** Inserts a new entity or replaces type, name and confidence of a known one, keeping its createdAt. */
export function upsertEntity(entity: { id: string; type: string; name: string; confidence: number }): Promise<void> {
  const { id, type, name, confidence } = entity;
  return activeBackend().upsertEntity({ id, type, name, confidence }, Date.now());
}

/** Removes the entity; relationships that name it stay. */
export function deleteEntity(id: string): Promise<void> {
  return activeBackend().deleteEntity(id);
}

/** Up to n entities, heaviest first by the weights of the relationships they take part in. */
export function topEntities(n = 8): Promise<MemoryEntity[]> {
  return activeBackend().topEntities(n);
}

export function allRelationships(): Promise<MemoryRelationship[]> {
  return activeBackend().allRelationships();
}

/** Adds weight to the relationship, creating it when new. */
export function addRelationship(fromId: string, toId: string, type: string, weight = 1): Promise<void> {
  return activeBackend().addRelationship({
    key: relationshipKey(fromId, toId, type),
    fromId,
    toId,
    type,
    weight,
    updatedAt: Date.now(),
  });
}

/**
 * Applies a relationship received from another device: the larger weight wins, so
 * pulling the same state again changes nothing.
 */
export function mergePulledRelationship(fromId: string, toId: string, type: string, weight: number): Promise<void> {
  return activeBackend().mergeRelationship({
    key: relationshipKey(fromId, toId, type),
    fromId,
    toId,
    type,
    weight,
    updatedAt: Date.now(),
  });
}

/** Outside the shell, asks the browser to keep this page's storage; the answer does not matter. */
export async function persistStorage(): Promise<void> {
  if (isDesktopShell()) return;
  try {
    const storage = typeof navigator !== "undefined" ? navigator.storage : undefined;
    if (storage && typeof storage.persist === "function") await storage.persist();
  } catch {
    // a refused request changes nothing
  }
}

export const LocalStore = {
  getMetadata,
  setMetadata,
  getDataAccess,
  setDataAccess,
  addConversation,
  listConversations,
  purgeOldConversations,
  recentConversations,
  countConversations,
  newestConversations,
  saveEmbedding,
  allEmbeddings,
  newestEmbeddings,
  allEntities,
  upsertEntity,
  deleteEntity,
  topEntities,
  allRelationships,
  addRelationship,
  persistStorage,
};
