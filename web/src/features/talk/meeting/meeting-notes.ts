// A finished meeting becomes a "meeting" document on the main service: the
// service writes the notes; when it cannot, the raw transcript is kept.
import { apiFetch } from "../../../lib/api-client.ts";
import { getLocale } from "../../../lib/i18n.tsx";
import type { DocumentTitle } from "../../../lib/storage/records.ts";

export const DOCUMENT_TITLES_KEPT = 20;

export interface SavedMeeting {
  id: string | number;
  title: string;
}

export interface MeetingNotesDeps {
  send?: typeof apiFetch;
  locale?: string;
  now?: Date;
}

export function fallbackMeetingTitle(locale: string, now: Date): string {
  return `Meeting — ${now.toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric" })}`;
}

export const countWords = (text: string) => text.split(/\s+/).filter(Boolean).length;

const postJson = (send: typeof apiFetch, path: string, body: unknown) =>
  send(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

/**
 * Saves the transcript as a meeting document. Null for a blank transcript
 * (nothing is sent); rejects when the document could not be saved.
 */
export async function saveMeetingNotes(
  transcript: string,
  { send = apiFetch, locale = getLocale(), now = new Date() }: MeetingNotesDeps = {},
): Promise<SavedMeeting | null> {
  const trimmed = transcript.trim();
  if (!trimmed) return null;

  let combined = trimmed;
  let title = fallbackMeetingTitle(locale, now);
  const notes = await postJson(send, "/api/meeting-notes", { transcript });
  if (notes.ok) {
    const reply = (await notes.json()) as { combined?: unknown; title?: unknown } | null;
    if (typeof reply?.combined === "string") combined = reply.combined;
    if (typeof reply?.title === "string") title = reply.title;
  }

  const saved = await postJson(send, "/api/documents", {
    title,
    doc_type: "meeting",
    content: combined,
    metadata: { word_count: countWords(trimmed), platform: "screen_share" },
  });
  if (!saved.ok) throw new Error(`document not saved: ${saved.status}`);
  const reply = (await saved.json()) as { id?: unknown } | null;
  const id = reply?.id;
  if (typeof id !== "string" && typeof id !== "number") throw new Error("document saved without an id");
  return { id, title };
}

/** The newest meeting in front of the titles sent with chat requests. */
export function withMeetingTitle(titles: DocumentTitle[], saved: SavedMeeting): DocumentTitle[] {
  return [{ id: saved.id, title: saved.title, type: "meeting" }, ...titles.slice(0, DOCUMENT_TITLES_KEPT - 1)];
}
