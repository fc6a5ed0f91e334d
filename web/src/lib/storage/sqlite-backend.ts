// Local store inside the desktop shell: the database "sqlite:orva.db" through
// the shell's SQL service.
import { isDesktopShell } from "../bridge.ts";
import { loadSqlDatabase, STORE_SCHEMA, type Database, type SqlRow } from "./local-database.ts";
import { allDataAccess, dataAccessFrom, DATA_ACCESS_KEYS } from "./records.ts";
import type { ConversationTurn, MemoryEmbedding, MemoryEntity, MemoryRelationship } from "./records.ts";
import type { StoreBackend } from "./store-backend.ts";

let handle: Database | null = null;
let opening: Promise<Database | null> | null = null;

async function initialise(): Promise<Database> {
  const db = await loadSqlDatabase();
  // One call, all or nothing.
  await db.execute(STORE_SCHEMA.join(";\n"));
  return db;
}

/**
 * The open database, or null outside the shell or when it cannot be opened.
 * One initialisation at a time; after a failure the next call tries again.
 */
export function openSqlDatabase(): Promise<Database | null> {
  if (!isDesktopShell()) return Promise.resolve(null);
  if (handle !== null) return Promise.resolve(handle);
  if (opening === null) {
    opening = initialise().then(
      (db) => {
        handle = db;
        opening = null;
        return db;
      },
      (err: unknown) => {
        console.error("[storage] SQLite init failed:", err);
        opening = null;
        return null;
      },
    );
  }
  return opening;
}

interface TurnRow extends SqlRow {
  id: string;
  session_id: string;
  user_message: string;
  assistant_message: string;
  created_at: number;
}
interface EmbeddingRow extends SqlRow {
  id: string;
  text: string;
  vector: string;
  created_at: number;
}
interface EntityRow extends SqlRow {
  id: string;
  type: string;
  name: string;
  confidence: number;
  created_at: number;
}
interface RelationshipRow extends SqlRow {
  key: string;
  from_id: string;
  to_id: string;
  type: string;
  weight: number;
  updated_at: number;
}

const TURN_COLUMNS = "id, session_id, user_message, assistant_message, created_at";

// Counted and trimmed in one statement, so that no insert can fall between. It goes in the
// same text as the insert before it: one call, all or nothing.
const KEEP_NEWEST_EMBEDDINGS =
  "DELETE FROM embeddings WHERE id IN (SELECT id FROM embeddings ORDER BY created_at ASC " +
  "LIMIT max(0, (SELECT COUNT(*) FROM embeddings) - ?1))";

function toTurn(row: TurnRow): ConversationTurn {
  return {
    id: row.id,
    sessionId: row.session_id,
    userMessage: row.user_message,
    assistantMessage: row.assistant_message,
    createdAt: Number(row.created_at),
  };
}

function parseVector(text: string): number[] {
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    // As this store writes them, all numbers already: kept as parsed, not copied (recall reads 200).
    return parsed.every((x) => typeof x === "number") ? (parsed as number[]) : parsed.map(Number);
  } catch {
    return [];
  }
}

function toEmbedding(row: EmbeddingRow): MemoryEmbedding {
  return { id: row.id, text: row.text, vector: parseVector(row.vector), createdAt: Number(row.created_at) };
}

function toEntity(row: EntityRow): MemoryEntity {
  return {
    id: row.id,
    type: row.type,
    name: row.name,
    confidence: Number(row.confidence),
    createdAt: Number(row.created_at),
  };
}

function toRelationship(row: RelationshipRow): MemoryRelationship {
  return {
    key: row.key,
    fromId: row.from_id,
    toId: row.to_id,
    type: row.type,
    weight: Number(row.weight),
    updatedAt: Number(row.updated_at),
  };
}

async function count(db: Database, table: "conversations" | "embeddings"): Promise<number> {
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`);
  return rows.length > 0 ? Number(rows[0].n) : 0;
}

export const SqliteBackend: StoreBackend = {
  async getMetadata(key) {
    const db = await openSqlDatabase();
    if (db === null) return "";
    const rows = await db.select<{ value: string }>("SELECT value FROM metadata WHERE key = ?1", [key]);
    return rows.length > 0 && typeof rows[0].value === "string" ? rows[0].value : "";
  },

  async setMetadata(key, value) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(
      "INSERT INTO metadata (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      [key, value],
    );
  },

  async getDataAccess() {
    const db = await openSqlDatabase();
    // A privacy switch must not fail open: without the database every source is off.
    if (db === null) return allDataAccess(false);
    const rows = await db.select<{ key: string; value: string }>(
      "SELECT key, value FROM metadata WHERE key IN (?1, ?2, ?3, ?4, ?5)",
      [...DATA_ACCESS_KEYS],
    );
    const values = new Map(rows.map((r) => [r.key, r.value]));
    return dataAccessFrom((key) => values.get(key));
  },

  async insertConversation(turn) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(`INSERT INTO conversations (${TURN_COLUMNS}) VALUES (?1, ?2, ?3, ?4, ?5)`, [
      turn.id,
      turn.sessionId,
      turn.userMessage,
      turn.assistantMessage,
      turn.createdAt,
    ]);
  },

  async insertConversationIfAbsent(turn) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(`INSERT OR IGNORE INTO conversations (${TURN_COLUMNS}) VALUES (?1, ?2, ?3, ?4, ?5)`, [
      turn.id,
      turn.sessionId,
      turn.userMessage,
      turn.assistantMessage,
      turn.createdAt,
    ]);
  },

  async listConversations(sessionId) {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows =
      sessionId === undefined
        ? await db.select<TurnRow>(`SELECT ${TURN_COLUMNS} FROM conversations ORDER BY created_at ASC`)
        : await db.select<TurnRow>(
            `SELECT ${TURN_COLUMNS} FROM conversations WHERE session_id = ?1 ORDER BY created_at ASC`,
            [sessionId],
          );
    return rows.map(toTurn);
  },

  async deleteConversationsBefore(cutoff) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute("DELETE FROM conversations WHERE created_at < ?1", [cutoff]);
  },

  async recentConversations(n) {
    const turns = await SqliteBackend.newestConversations(n);
    return turns.reverse();
  },

  async countConversations() {
    const db = await openSqlDatabase();
    if (db === null) return 0;
    return count(db, "conversations");
  },

  async newestConversations(n) {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<TurnRow>(
      `SELECT ${TURN_COLUMNS} FROM conversations ORDER BY created_at DESC LIMIT ?1`,
      [n],
    );
    return rows.map(toTurn);
  },

  async newestConversationTimes(n) {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<{ created_at: number }>(
      "SELECT created_at FROM conversations ORDER BY created_at DESC LIMIT ?1",
      [n],
    );
    return rows.map((row) => Number(row.created_at));
  },

  async putEmbedding(embedding, keep) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(
      "INSERT INTO embeddings (id, text, vector, created_at) VALUES (?1, ?2, ?3, ?4) " +
        "ON CONFLICT(id) DO UPDATE SET text = excluded.text, vector = excluded.vector, created_at = excluded.created_at;\n" +
        KEEP_NEWEST_EMBEDDINGS,
      [embedding.id, embedding.text, JSON.stringify(embedding.vector), embedding.createdAt, keep],
    );
  },

  async insertEmbeddingIfAbsent(embedding, keep) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(
      "INSERT OR IGNORE INTO embeddings (id, text, vector, created_at) VALUES (?1, ?2, ?3, ?4);\n" +
        KEEP_NEWEST_EMBEDDINGS,
      [embedding.id, embedding.text, JSON.stringify(embedding.vector), embedding.createdAt, keep],
    );
  },

  async allEmbeddings() {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<EmbeddingRow>("SELECT id, text, vector, created_at FROM embeddings");
    return rows.map(toEmbedding);
  },

  async newestEmbeddings(n) {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<EmbeddingRow>(
      "SELECT id, text, vector, created_at FROM embeddings ORDER BY created_at DESC LIMIT ?1",
      [n],
    );
    return rows.map(toEmbedding);
  },

  async allEntities() {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<EntityRow>("SELECT id, type, name, confidence, created_at FROM entities");
    return rows.map(toEntity);
  },

  async upsertEntity(entity, now) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(
      "INSERT INTO entities (id, type, name, confidence, created_at) VALUES (?1, ?2, ?3, ?4, ?5) " +
        "ON CONFLICT(id) DO UPDATE SET type = excluded.type, name = excluded.name, confidence = excluded.confidence",
      [entity.id, entity.type, entity.name, entity.confidence, now],
    );
  },

  async deleteEntity(id) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute("DELETE FROM entities WHERE id = ?1", [id]);
  },

  async topEntities(n) {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<EntityRow>(
      "SELECT e.id, e.type, e.name, e.confidence, e.created_at FROM entities e " +
        "LEFT JOIN (SELECT from_id AS entity_id, SUM(weight) AS w FROM relationships GROUP BY from_id " +
        "UNION ALL SELECT to_id AS entity_id, SUM(weight) AS w FROM relationships GROUP BY to_id) r " +
        "ON r.entity_id = e.id GROUP BY e.id ORDER BY COALESCE(SUM(r.w), 0) DESC LIMIT ?1",
      [n],
    );
    return rows.map(toEntity);
  },

  async allRelationships() {
    const db = await openSqlDatabase();
    if (db === null) return [];
    const rows = await db.select<RelationshipRow>(
      "SELECT key, from_id, to_id, type, weight, updated_at FROM relationships",
    );
    return rows.map(toRelationship);
  },

  async addRelationship(rel) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(
      "INSERT INTO relationships (key, from_id, to_id, type, weight, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) " +
        "ON CONFLICT(key) DO UPDATE SET weight = relationships.weight + excluded.weight, updated_at = excluded.updated_at",
      [rel.key, rel.fromId, rel.toId, rel.type, rel.weight, rel.updatedAt],
    );
  },

  async mergeRelationship(rel) {
    const db = await openSqlDatabase();
    if (db === null) return;
    await db.execute(
      "INSERT INTO relationships (key, from_id, to_id, type, weight, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) " +
        "ON CONFLICT(key) DO UPDATE SET weight = excluded.weight, updated_at = excluded.updated_at " +
        "WHERE excluded.weight > relationships.weight",
      [rel.key, rel.fromId, rel.toId, rel.type, rel.weight, rel.updatedAt],
    );
  },
};
