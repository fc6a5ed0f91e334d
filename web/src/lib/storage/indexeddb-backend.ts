// Local store in an ordinary browser: the IndexedDB database "orva_web".
import { dataAccessFrom, DATA_ACCESS_KEYS } from "./records.ts";
import type { ConversationTurn, MemoryEmbedding, MemoryEntity, MemoryRelationship } from "./records.ts";
import type { StoreBackend } from "./store-backend.ts";

export const WEB_DATABASE = "orva_web";
export const WEB_DATABASE_VERSION = 5;

interface StoreSpec {
  name: string;
  keyPath: string;
  indexes: readonly string[];
}

const STORES: readonly StoreSpec[] = [
  { name: "conversations", keyPath: "id", indexes: ["sessionId", "createdAt"] },
  { name: "embeddings", keyPath: "id", indexes: ["createdAt"] },
  { name: "entities", keyPath: "id", indexes: [] },
  { name: "relationships", keyPath: "key", indexes: [] },
  { name: "metadata", keyPath: "key", indexes: [] },
  { name: "documents", keyPath: "id", indexes: ["createdAt"] },
];

let opening: Promise<IDBDatabase> | null = null;

function forget(attempt: Promise<IDBDatabase>): void {
  if (opening === attempt) opening = null;
}

/**
 * The browser database, opened once per page; a failed open is tried again on
 * the next call. The connection gives way to a newer version opened in another
 * tab, and an open that an older tab blocks fails instead of waiting for ever.
 */
export function openWebDatabase(): Promise<IDBDatabase> {
  if (opening !== null) return opening;
  const attempt = new Promise<IDBDatabase>((resolve, reject) => {
    let abandoned = false;
    const request = indexedDB.open(WEB_DATABASE, WEB_DATABASE_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const store of STORES) {
        if (db.objectStoreNames.contains(store.name)) continue;
        const created = db.createObjectStore(store.name, { keyPath: store.keyPath });
        for (const index of store.indexes) created.createIndex(index, index, { unique: false });
      }
    };
    request.onsuccess = () => {
      const db = request.result;
      if (abandoned) {
        db.close();
        return;
      }
      // Holding on would block that tab's upgrade; the next call here opens again.
      db.onversionchange = () => {
        db.close();
        forget(attempt);
      };
      db.onclose = () => forget(attempt);
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error(`cannot open ${WEB_DATABASE}`));
    request.onblocked = () => {
      abandoned = true;
      reject(
        new Error(`${WEB_DATABASE} is held open at an older version by another tab; close that tab and try again`),
      );
    };
  });
  opening = attempt;
  attempt.catch(() => forget(attempt));
  return attempt;
}

export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error("transaction aborted"));
  });
}

async function readAll<T>(storeName: string): Promise<T[]> {
  const db = await openWebDatabase();
  return requestResult(db.transaction(storeName, "readonly").objectStore(storeName).getAll() as IDBRequest<T[]>);
}

async function put(storeName: string, record: unknown): Promise<void> {
  const db = await openWebDatabase();
  const tx = db.transaction(storeName, "readwrite");
  tx.objectStore(storeName).put(record);
  await transactionDone(tx);
}

// Reads and writes in one read-write transaction, so a concurrent insert of the same key cannot slip between.
async function putIfAbsent(storeName: string, key: string, record: unknown): Promise<void> {
  const db = await openWebDatabase();
  const tx = db.transaction(storeName, "readwrite");
  const store = tx.objectStore(storeName);
  const existing = store.getKey(key);
  existing.onsuccess = () => {
    if (existing.result === undefined) store.put(record);
  };
  await transactionDone(tx);
}

// Walks the "createdAt" index from the newest record down, stopping after n.
async function newestByIndex<T>(storeName: string, n: number): Promise<T[]> {
  const db = await openWebDatabase();
  const index = db.transaction(storeName, "readonly").objectStore(storeName).index("createdAt");
  return new Promise<T[]>((resolve, reject) => {
    const found: T[] = [];
    if (n <= 0) {
      resolve(found);
      return;
    }
    const request = index.openCursor(null, "prev");
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const cursor = request.result;
      if (cursor === null) {
        resolve(found);
        return;
      }
      found.push(cursor.value as T);
      if (found.length >= n) resolve(found);
      else cursor.continue();
    };
  });
}

function byCreatedAt<T extends { createdAt: number }>(a: T, b: T): number {
  return a.createdAt - b.createdAt;
}

async function keepNewestEmbeddings(cap: number): Promise<void> {
  const db = await openWebDatabase();
  const total = await requestResult(db.transaction("embeddings", "readonly").objectStore("embeddings").count());
  if (total <= cap) return;
  const tx = db.transaction("embeddings", "readwrite");
  const store = tx.objectStore("embeddings");
  const all = store.getAll() as IDBRequest<MemoryEmbedding[]>;
  all.onsuccess = () => {
    const sorted = all.result.sort(byCreatedAt);
    for (const old of sorted.slice(0, sorted.length - cap)) store.delete(old.id);
  };
  await transactionDone(tx);
}

export const IndexedDbBackend: StoreBackend = {
  async getMetadata(key) {
    const db = await openWebDatabase();
    const entry = await requestResult(
      db.transaction("metadata", "readonly").objectStore("metadata").get(key) as IDBRequest<
        { key: string; value: string } | undefined
      >,
    );
    return entry && typeof entry.value === "string" ? entry.value : "";
  },

  async setMetadata(key, value) {
    await put("metadata", { key, value });
  },

  async getDataAccess() {
    const values = await Promise.all(DATA_ACCESS_KEYS.map((key) => IndexedDbBackend.getMetadata(key)));
    const byKey = new Map(DATA_ACCESS_KEYS.map((key, i) => [key, values[i]]));
    return dataAccessFrom((key) => byKey.get(key));
  },

  async insertConversation(turn) {
    await put("conversations", turn);
  },

  async insertConversationIfAbsent(turn) {
    await putIfAbsent("conversations", turn.id, turn);
  },

  async listConversations(sessionId) {
    const db = await openWebDatabase();
    const store = db.transaction("conversations", "readonly").objectStore("conversations");
    const turns =
      sessionId === undefined
        ? await requestResult(store.index("createdAt").getAll() as IDBRequest<ConversationTurn[]>)
        : await requestResult(store.index("sessionId").getAll(sessionId) as IDBRequest<ConversationTurn[]>);
    return turns.sort(byCreatedAt);
  },

  async deleteConversationsBefore(cutoff) {
    const db = await openWebDatabase();
    const tx = db.transaction("conversations", "readwrite");
    const request = tx.objectStore("conversations").index("createdAt").openCursor(IDBKeyRange.upperBound(cutoff, true));
    request.onsuccess = () => {
      const cursor = request.result;
      if (cursor === null) return;
      cursor.delete();
      cursor.continue();
    };
    await transactionDone(tx);
  },

  async recentConversations(n) {
    const turns = await newestByIndex<ConversationTurn>("conversations", n);
    return turns.reverse();
  },

  async countConversations() {
    const db = await openWebDatabase();
    return requestResult(db.transaction("conversations", "readonly").objectStore("conversations").count());
  },

  async newestConversations(n) {
    const turns = await readAll<ConversationTurn>("conversations");
    return turns.sort((a, b) => b.createdAt - a.createdAt).slice(0, Math.max(0, n));
  },

  async newestConversationTimes(n) {
    const turns = await IndexedDbBackend.newestConversations(n);
    return turns.map((t) => t.createdAt);
  },

  async putEmbedding(embedding, keep) {
    await put("embeddings", embedding);
    await keepNewestEmbeddings(keep);
  },

  async insertEmbeddingIfAbsent(embedding, keep) {
    await putIfAbsent("embeddings", embedding.id, embedding);
    await keepNewestEmbeddings(keep);
  },

  async allEmbeddings() {
    return readAll<MemoryEmbedding>("embeddings");
  },

  async newestEmbeddings(n) {
    const all = await readAll<MemoryEmbedding>("embeddings");
    return all.sort((a, b) => b.createdAt - a.createdAt).slice(0, Math.max(0, n));
  },

  async allEntities() {
    return readAll<MemoryEntity>("entities");
  },

  async upsertEntity(entity, now) {
    const db = await openWebDatabase();
    const tx = db.transaction("entities", "readwrite");
    const store = tx.objectStore("entities");
    const existing = store.get(entity.id) as IDBRequest<MemoryEntity | undefined>;
    existing.onsuccess = () => {
      const createdAt = existing.result?.createdAt ?? now;
      store.put({ id: entity.id, type: entity.type, name: entity.name, confidence: entity.confidence, createdAt });
    };
    await transactionDone(tx);
  },

  async deleteEntity(id) {
    const db = await openWebDatabase();
    const tx = db.transaction("entities", "readwrite");
    tx.objectStore("entities").delete(id);
    await transactionDone(tx);
  },

  async topEntities(n) {
    const [entities, relationships] = await Promise.all([
      readAll<MemoryEntity>("entities"),
      readAll<MemoryRelationship>("relationships"),
    ]);
    const weight = new Map<string, number>();
    for (const r of relationships) {
      weight.set(r.fromId, (weight.get(r.fromId) ?? 0) + r.weight);
      weight.set(r.toId, (weight.get(r.toId) ?? 0) + r.weight);
    }
    return entities.sort((a, b) => (weight.get(b.id) ?? 0) - (weight.get(a.id) ?? 0)).slice(0, Math.max(0, n));
  },

  async allRelationships() {
    return readAll<MemoryRelationship>("relationships");
  },

  async addRelationship(rel) {
    const db = await openWebDatabase();
    const tx = db.transaction("relationships", "readwrite");
    const store = tx.objectStore("relationships");
    const existing = store.get(rel.key) as IDBRequest<MemoryRelationship | undefined>;
    existing.onsuccess = () => {
      store.put({ ...rel, weight: (existing.result?.weight ?? 0) + rel.weight });
    };
    await transactionDone(tx);
  },

  async mergeRelationship(rel) {
    const db = await openWebDatabase();
    const tx = db.transaction("relationships", "readwrite");
    const store = tx.objectStore("relationships");
    const existing = store.get(rel.key) as IDBRequest<MemoryRelationship | undefined>;
    existing.onsuccess = () => {
      if (existing.result === undefined || rel.weight > existing.result.weight) store.put(rel);
    };
    await transactionDone(tx);
  },
};
