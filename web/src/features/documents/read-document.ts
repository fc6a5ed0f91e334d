// One document for the detail page: the device's copy first, else the service's.
import { ApiError, apiGet } from "../../lib/api-client.ts";
import { getDocument } from "../../lib/storage/db.ts";
import { stripBodyTags } from "../../lib/talk/reply-tags.ts";
import { viewOfRecord, type DocumentView } from "./doc-types.ts";

export type DocumentReading = { found: DocumentView } | { missing: "notFound" | "failed" };

export async function readDocument(id: string): Promise<DocumentReading> {
  try {
    const local = await getDocument(id);
    if (local) return { found: viewOfRecord(local) };
  } catch {
    // the service may still have it
  }
  try {
    // Encoded, so an id such as "../admin/x" stays one segment of the documents path.
    const remote = await apiGet<DocumentView>(`/api/documents/${encodeURIComponent(id)}`);
    return {
      found: {
        ...remote,
        doc_type: remote.doc_type || "document",
        content: stripBodyTags(typeof remote.content === "string" ? remote.content : ""),
      },
    };
  } catch (error) {
    return { missing: error instanceof ApiError && error.status === 404 ? "notFound" : "failed" };
  }
}
