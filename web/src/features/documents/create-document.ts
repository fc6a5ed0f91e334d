// Writing a new document: on the device when a cached model and WebGPU are there, else by
// the service; then saved on the service, or kept under a local id for the next sync.
import { apiPost } from "../../lib/api-client.ts";
import { writeLocalDocument } from "../../lib/local-model/chat.ts";
import { hasWebGpu, listCachedModels } from "../../lib/local-model/engine.ts";
import { markDocumentSynced, saveDocument } from "../../lib/storage/db.ts";
import { stripBodyTags } from "../../lib/talk/reply-tags.ts";
import { isLocalDocumentId, newLocalDocumentId, type DocumentListItem } from "./doc-types.ts";

export interface NewDocumentRequest {
  title: string;
  docType: string;
  prompt: string;
}

export interface CreateDocumentSeams {
  hasWebGpu?: () => boolean;
  listCachedModels?: () => Promise<string[]>;
  writeLocalDocument?: (model: string, topic: string, type: string) => Promise<string>;
}

async function chosenModel(seams: CreateDocumentSeams): Promise<string | null> {
  if (!(seams.hasWebGpu ?? hasWebGpu)()) return null;
  try {
    return (await (seams.listCachedModels ?? listCachedModels)())[0] ?? null;
  } catch {
    return null;
  }
}

/** Generates and stores the document; a generation failure rejects and stores nothing. */
export async function createDocument(
  request: NewDocumentRequest,
  seams: CreateDocumentSeams = {},
): Promise<DocumentListItem> {
  const title = request.title.trim();
  const topic = request.prompt.trim() || title;
  const type = request.docType;
  const model = await chosenModel(seams);
  const markdown = model
    ? await (seams.writeLocalDocument ?? writeLocalDocument)(model, topic, type)
    : (await apiPost<{ markdown?: string } | null>("/api/generate-document", { topic, type }))?.markdown;
  const content = stripBodyTags(typeof markdown === "string" ? markdown : "");

  let id: string | undefined;
  try {
    const reply = await apiPost<{ id?: unknown } | null>("/api/documents", { title, doc_type: type, content });
    if (typeof reply?.id === "string" && reply.id !== "") id = reply.id;
    else if (typeof reply?.id === "number") id = String(reply.id);
  } catch {
    // kept on the device under a local id; the next sync pushes it
  }
  id ??= newLocalDocumentId();
  await saveDocument({ id, title, docType: type, content });
  if (!isLocalDocumentId(id)) await markDocumentSynced(id);
  return { id, title, doc_type: type, created_at: new Date().toISOString() };
}
