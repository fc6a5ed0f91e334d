// What each back end of the local store does with records as they are stored
// (texts already sealed); sealing and ids belong to the store above them.
import type {
  ConversationTurn,
  DataAccessSettings,
  MemoryEmbedding,
  MemoryEntity,
  MemoryRelationship,
} from "./records.ts";

export interface StoreBackend {
  getMetadata(key: string): Promise<string>;
  setMetadata(key: string, value: string): Promise<void>;
  getDataAccess(): Promise<DataAccessSettings>;

  insertConversation(turn: ConversationTurn): Promise<void>;
  /** Inserts the turn unless one with its id is stored. */
  insertConversationIfAbsent(turn: ConversationTurn): Promise<void>;
  listConversations(sessionId?: string): Promise<ConversationTurn[]>;
  deleteConversationsBefore(cutoff: number): Promise<void>;
  recentConversations(n: number): Promise<ConversationTurn[]>;
  countConversations(): Promise<number>;
  newestConversations(n: number): Promise<ConversationTurn[]>;
  /** When the n newest turns were stored, newest first: their texts are not read. */
  newestConversationTimes(n: number): Promise<number[]>;

  /** Saves (or replaces) the embedding, then keeps only the newest `keep`. */
  putEmbedding(embedding: MemoryEmbedding, keep: number): Promise<void>;
  /** Inserts the embedding as given unless one with its id is stored, then keeps only the newest `keep`. */
  insertEmbeddingIfAbsent(embedding: MemoryEmbedding, keep: number): Promise<void>;
  allEmbeddings(): Promise<MemoryEmbedding[]>;
  newestEmbeddings(n: number): Promise<MemoryEmbedding[]>;

  allEntities(): Promise<MemoryEntity[]>;
  upsertEntity(entity: Omit<MemoryEntity, "createdAt">, now: number): Promise<void>;
  deleteEntity(id: string): Promise<void>;
  topEntities(n: number): Promise<MemoryEntity[]>;

  allRelationships(): Promise<MemoryRelationship[]>;
  addRelationship(relationship: MemoryRelationship): Promise<void>;
  /** Keeps the larger of the stored and the given weight (the given one when new). */
  mergeRelationship(relationship: MemoryRelationship): Promise<void>;
}
