// The documents store: the user's Markdown documents, kept in the same two
// databases as the local store, content sealed.
import { isDesktopShell } from "../bridge.ts";
import { openWebDatabase, requestResult, transactionDone } from "./indexeddb-backend.ts";
import type { DocumentInput, DocumentRecord } from "./records.ts";
import { seal, unseal } from "./sealed-text.ts";
import { DOCUMENTS_SCHEMA, loadSqlDatabase, type Database, type SqlRow } from "./local-database.ts";

let connection: Database | null = null;

/**
 * The shell's database with the documents tables. A failure rejects and keeps
 * nothing, so the next call opens again; the statements are idempotent.
 */
export async function openDocumentsDatabase(): Promise<Database> {
  if (connection !== null) return connection;
  const db = await loadSqlDatabase();
  for (const statement of DOCUMENTS_SCHEMA) await db.execute(statement);
  connection = db;
  return db;
}

interface DocumentRow extends SqlRow {
  id: string;
  title: string;
  doc_type: string | null;
  content: string;
  created_at: number;
  updated_at: number;
  synced: number;
}

// In the browser store synced is kept as the number 0 or 1, as in SQL.
interface StoredDocument {
  id: string;
  title: string;
  docType: string | null;
  content: string;
  createdAt: number;
  updatedAt: number;
  synced: number;
}

const DOCUMENT_COLUMNS = "id, title, doc_type, content, created_at, updated_at, synced";

async function fromRow(row: DocumentRow): Promise<DocumentRecord> {
  return {
    id: row.id,
    title: row.title,
    docType: row.doc_type ?? null,
    content: await unseal(row.content),
    createdAt: Number(row.created_at),
    updatedAt: Number(row.updated_at),
    synced: Number(row.synced) === 1,
  };
}

async function fromStored(doc: StoredDocument): Promise<DocumentRecord> {
  return {
    id: doc.id,
    title: doc.title,
    docType: doc.docType ?? null,
    content: await unseal(doc.content),
    createdAt: doc.createdAt,
    updatedAt: doc.updatedAt,
    synced: doc.synced === 1,
  };
}

async function storedDocument(id: string): Promise<StoredDocument | undefined> {
  const db = await openWebDatabase();
  return requestResult(
    db.transaction("documents", "readonly").objectStore("documents").get(id) as IDBRequest<StoredDocument | undefined>,
  );
}

async function putStored(doc: StoredDocument): Promise<void> {
  const db = await openWebDatabase();
  const tx = db.transaction("documents", "readwrite");
  tx.objectStore("documents").put(doc);
  await transactionDone(tx);
}

async function allStored(): Promise<StoredDocument[]> {
  const db = await openWebDatabase();
  return requestResult(
    db.transaction("documents", "readonly").objectStore("documents").getAll() as IDBRequest<StoredDocument[]>,
  );
}

function newDocumentId(): string {
  return `doc-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** Saves a document (a new local id when none is given) and marks it as not synced. */
export async function saveDocument(input: DocumentInput): Promise<string> {
  const id = input.id ?? newDocumentId();
  const docType = input.docType ?? null;
  const content = await seal(input.content);
  if (isDesktopShell()) {
    const db = await openDocumentsDatabase();
    const rows = await db.select<{ created_at: number }>("SELECT created_at FROM documents WHERE id = ?", [id]);
    const now = Date.now();
    const createdAt = rows.length > 0 ? Number(rows[0].created_at) : now;
    await db.execute(`INSERT OR REPLACE INTO documents (${DOCUMENT_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, 0)`, [
      id,
      input.title,
      docType,
      content,
      createdAt,
      now,
    ]);
    return id;
  }
  const stored = await storedDocument(id);
  const now = Date.now();
  await putStored({
    id,
    title: input.title,
    docType,
    content,
    createdAt: stored?.createdAt ?? now,
    updatedAt: now,
    synced: 0,
  });
  return id;
}

/** Every document, newest first. */
export async function listDocuments(): Promise<DocumentRecord[]> {
  if (isDesktopShell()) {
    const db = await openDocumentsDatabase();
    const rows = await db.select<DocumentRow>(`SELECT ${DOCUMENT_COLUMNS} FROM documents ORDER BY created_at DESC`);
    return Promise.all(rows.map(fromRow));
  }
  const docs = await allStored();
  return Promise.all(docs.sort((a, b) => b.createdAt - a.createdAt).map(fromStored));
}

export async function getDocument(id: string): Promise<DocumentRecord | null> {
  if (isDesktopShell()) {
    const db = await openDocumentsDatabase();
    const rows = await db.select<DocumentRow>(`SELECT ${DOCUMENT_COLUMNS} FROM documents WHERE id = ?`, [id]);
    return rows.length > 0 ? fromRow(rows[0]) : null;
  }
  const stored = await storedDocument(id);
  return stored ? fromStored(stored) : null;
}

export async function deleteDocument(id: string): Promise<void> {
  if (isDesktopShell()) {
    const db = await openDocumentsDatabase();
    await db.execute("DELETE FROM documents WHERE id = ?", [id]);
    return;
  }
  const db = await openWebDatabase();
  const tx = db.transaction("documents", "readwrite");
  tx.objectStore("documents").delete(id);
  await transactionDone(tx);
}

/** Documents the remote service does not hold yet, oldest first. */
export async function listUnsyncedDocuments(): Promise<DocumentRecord[]> {
  if (isDesktopShell()) {
    const db = await openDocumentsDatabase();
    const rows = await db.select<DocumentRow>(
      `SELECT ${DOCUMENT_COLUMNS} FROM documents WHERE synced = 0 ORDER BY created_at ASC`,
    );
    return Promise.all(rows.map(fromRow));
  }
  const docs = await allStored();
  return Promise.all(
    docs
      .filter((d) => d.synced === 0)
      .sort((a, b) => a.createdAt - b.createdAt)
      .map(fromStored),
  );
}

export async function markDocumentSynced(id: string): Promise<void> {
  if (isDesktopShell()) {
    const db = await openDocumentsDatabase();
    await db.execute("UPDATE documents SET synced = 1 WHERE id = ?", [id]);
    return;
  }
  const stored = await storedDocument(id);
  if (stored) await putStored({ ...stored, synced: 1 });
}
