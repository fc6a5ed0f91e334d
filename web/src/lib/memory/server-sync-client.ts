// Client of the main service's server-side stores: conversations and their
// turns, the whole-graph context exchange, and the user's documents.
import { baseFetch } from "../api-client.ts";
import { deleteDocument, getDocument, listUnsyncedDocuments, markDocumentSynced, saveDocument } from "../storage/db.ts";
import {
  addPulledEmbedding,
  allEmbeddings,
  allEntities,
  allRelationships,
  upsertEntity,
} from "../storage/local-store.ts";
import { isRecord, readJson } from "./remote.ts";
import { applyPulledRelationships } from "./sync.ts";

function auth(token: string, json = false): Record<string, string> {
  return json
    ? { "Content-Type": "application/json", Authorization: `Bearer ${token}` }
    : { Authorization: `Bearer ${token}` };
}

// Ids come from the service: encoded so that one can never change the path it names.
function conversationPath(id: string): string {
  return `/api/conversations/${encodeURIComponent(id)}/turns`;
}

async function json(response: Response, failure: string): Promise<unknown> {
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    throw new Error(`${failure}: ${response.status}`);
  }
  return readJson(response);
}

function field(reply: unknown, name: string): unknown {
  return isRecord(reply) ? reply[name] : undefined;
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export class ServerSyncClient {
  async loadConversations(token: string, limit = 20): Promise<unknown> {
    const reply = await json(
      await baseFetch(`/api/conversations?limit=${limit}`, { headers: auth(token) }),
      "loadConversations",
    );
    return field(reply, "conversations");
  }

  async createConversation(token: string, title = ""): Promise<unknown> {
    return json(
      await baseFetch("/api/conversations", {
        method: "POST",
        headers: auth(token, true),
        body: JSON.stringify({ title }),
      }),
      "createConversation",
    );
  }

  async getOrCreateConversation(title: string, token: string): Promise<unknown> {
    return json(
      await baseFetch("/api/conversations/get-or-create", {
        method: "POST",
        headers: auth(token, true),
        body: JSON.stringify({ title }),
      }),
      "getOrCreateConversation",
    );
  }

  async loadTurns(
    conversationId: string,
    token: string,
    options: { limit?: number; after?: string } = {},
  ): Promise<unknown> {
    const query = new URLSearchParams();
    if (options.limit !== undefined) query.set("limit", String(options.limit));
    if (options.after !== undefined) query.set("after", options.after);
    const suffix = query.size > 0 ? `?${query.toString()}` : "";
    const reply = await json(
      await baseFetch(conversationPath(conversationId) + suffix, { headers: auth(token) }),
      "loadTurns",
    );
    return field(reply, "turns");
  }

  async appendTurn(conversationId: string, role: string, content: string, token: string): Promise<unknown> {
    return json(
      await baseFetch(conversationPath(conversationId), {
        method: "POST",
        headers: auth(token, true),
        body: JSON.stringify({ role, content }),
      }),
      "appendTurn",
    );
  }

  appendExchange(
    conversationId: string,
    userText: string,
    assistantText: string,
    token: string,
  ): Promise<[unknown, unknown]> {
    return Promise.all([
      this.appendTurn(conversationId, "user", userText, token),
      this.appendTurn(conversationId, "assistant", assistantText, token),
    ]);
  }

  async pushContext(token: string): Promise<void> {
    const [embeddings, entities, relationships] = await Promise.all([
      allEmbeddings(),
      allEntities(),
      allRelationships(),
    ]);
    const body = {
      embeddings: embeddings.map((e) => ({ id: e.id, text: e.text, vector: e.vector, created_at: e.createdAt })),
      entities: entities.map((e) => ({
        id: e.id,
        type: e.type,
        name: e.name,
        confidence: e.confidence,
        created_at: e.createdAt,
      })),
      relationships: relationships.map((r) => ({
        key: r.key,
        from_id: r.fromId,
        to_id: r.toId,
        type: r.type,
        weight: r.weight,
        updated_at: r.updatedAt,
      })),
    };
    const response = await baseFetch("/api/sync/context/push", {
      method: "POST",
      headers: auth(token, true),
      body: JSON.stringify(body),
    });
    await json(response, "pushContext");
  }

  async pullContext(token: string): Promise<void> {
    const reply = await json(await baseFetch("/api/sync/context/pull", { headers: auth(token) }), "pullContext");
    const now = Date.now();
    for (const e of list(field(reply, "embeddings"))) {
      if (!isRecord(e) || typeof e.id !== "string" || typeof e.text !== "string" || !Array.isArray(e.vector)) continue;
      const createdAt = typeof e.created_at === "number" ? e.created_at : now;
      await addPulledEmbedding({ id: e.id, text: e.text, vector: e.vector.map(Number), createdAt });
    }
    for (const e of list(field(reply, "entities"))) {
      if (!isRecord(e) || typeof e.id !== "string" || typeof e.type !== "string" || typeof e.name !== "string")
        continue;
      await upsertEntity({ id: e.id, type: e.type, name: e.name, confidence: Number(e.confidence) || 0 });
    }
    const relationships = list(field(reply, "relationships")).flatMap((r) =>
      isRecord(r) &&
      typeof r.from_id === "string" &&
      typeof r.to_id === "string" &&
      typeof r.type === "string" &&
      typeof r.weight === "number"
        ? [{ fromId: r.from_id, toId: r.to_id, type: r.type, weight: r.weight }]
        : [],
    );
    await applyPulledRelationships(relationships);
  }

  /** Uploads every unsynced document; one that fails stays unsynced for the next run. */
  async pushDocuments(token: string): Promise<void> {
    let pending;
    try {
      pending = await listUnsyncedDocuments();
    } catch {
      return;
    }
    for (const doc of pending) {
      try {
        const response = await baseFetch("/api/documents", {
          method: "POST",
          headers: auth(token, true),
          body: JSON.stringify({ title: doc.title, doc_type: doc.docType ?? "document", content: doc.content }),
        });
        if (!response.ok) {
          response.body?.cancel().catch(() => {});
          continue;
        }
        const id = field(await readJson(response), "id");
        if (typeof id === "string" && id !== "" && id !== doc.id) {
          await saveDocument({ id, title: doc.title, docType: doc.docType, content: doc.content });
          await markDocumentSynced(id);
          await deleteDocument(doc.id);
        } else {
          await markDocumentSynced(doc.id);
        }
      } catch {
        // skipped: tried again by the next sync
      }
    }
  }

  /** Fetches the documents the service holds and this device lacks. */
  async pullDocuments(token: string): Promise<void> {
    let summaries: unknown;
    try {
      const response = await baseFetch("/api/documents", { headers: auth(token) });
      if (!response.ok) {
        response.body?.cancel().catch(() => {});
        return;
      }
      summaries = (await readJson(response)) ?? [];
    } catch {
      return;
    }
    if (!Array.isArray(summaries)) return;
    for (const summary of summaries) {
      try {
        const id = field(summary, "id");
        if (typeof id !== "string" || (await getDocument(id)) !== null) continue;
        const response = await baseFetch(`/api/documents/${encodeURIComponent(id)}`, { headers: auth(token) });
        if (!response.ok) {
          response.body?.cancel().catch(() => {});
          continue;
        }
        const doc = await readJson(response);
        if (!isRecord(doc)) continue;
        await saveDocument({
          id,
          title: String(doc.title ?? ""),
          docType: typeof doc.doc_type === "string" ? doc.doc_type : null,
          content: String(doc.content ?? ""),
        });
        await markDocumentSynced(id);
      } catch {
        // skipped: tried again by the next sync
      }
    }
  }

  async syncDocuments(token: string): Promise<void> {
    await this.pullDocuments(token);
    await this.pushDocuments(token);
  }
}

export const serverSyncClient = new ServerSyncClient();
