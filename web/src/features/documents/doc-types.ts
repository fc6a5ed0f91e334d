// Document types, their labels and the pure helpers the documents pages share.
import { stripBodyTags } from "../../lib/talk/reply-tags.ts";
import type { DocumentRecord } from "../../lib/storage/records.ts";

/** The type selector's fixed English labels, in the order the selector offers them. */
export const DOC_TYPE_LABELS: Readonly<Record<string, string>> = {
  meeting: "Meeting",
  meeting_transcript: "Meeting Transcript",
  meeting_notes: "Meeting Notes",
  document: "Document",
  memo: "Memo",
  research_paper: "Research Paper",
  bullet_summary: "Bullet Summary",
  voice_memo: "Voice Memo",
  daily_brief: "Daily Brief",
  weekly_review: "Weekly Review",
  decision_log: "Decision Log",
  action_plan: "Action Plan",
  health_summary: "Health Summary",
  spending_report: "Spending Report",
};

/** The message key of a type: "research_paper" gives "typeResearchPaper". */
export function typeKey(docType: string): string | null {
  if (!Object.hasOwn(DOC_TYPE_LABELS, docType)) return null;
  return `type${docType.replace(/(^|_)([a-z])/g, (_m, _s, c: string) => c.toUpperCase())}`;
}

/** "some_new_type" as "Some New Type". */
export function titleCaseType(docType: string): string {
  return docType
    .split("_")
    .join(" ")
    .replace(/(^|\s)(\S)/g, (_m, s: string, c: string) => s + c.toUpperCase());
}

type Translate = (key: string) => string;

/** The list's label of a type: its group text, else its selector label, else its title-cased form. */
export function groupLabel(t: Translate, docType: string): string {
  const key = typeKey(docType);
  if (key) return t(key);
  return DOC_TYPE_LABELS[docType] ?? titleCaseType(docType);
}

/** The detail page's label of a type: its singular text, else its title-cased form. */
export function singularLabel(t: Translate, docType: string): string {
  const key = typeKey(docType);
  return key ? t(`${key}Sg`) : titleCaseType(docType);
}

export interface DocumentListItem {
  id: string;
  title: string;
  doc_type: string;
  created_at: string;
}

export interface DocumentMetadata {
  word_count?: number;
  duration_s?: number;
  audio_url?: string;
}

export interface DocumentView {
  id: string;
  title: string;
  doc_type: string;
  content: string;
  created_at: string;
  metadata?: DocumentMetadata;
}

export function listItemOf(record: DocumentRecord): DocumentListItem {
  return {
    id: record.id,
    title: record.title,
    doc_type: record.docType || "document",
    created_at: new Date(record.createdAt).toISOString(),
  };
}

export function viewOfRecord(record: DocumentRecord): DocumentView {
  return {
    id: record.id,
    title: record.title,
    doc_type: record.docType || "document",
    content: stripBodyTags(record.content),
    created_at: new Date(record.createdAt).toISOString(),
  };
}

/** Ids made on this device; the service's ids have any other form. */
export const isLocalDocumentId = (id: string) => id.startsWith("doc-");

export function newLocalDocumentId(now = Date.now()): string {
  return `doc-${now}-${Math.random().toString(36).slice(2)}`;
}

/** How long ago, in whole units rounded down: "42s ago", "2d ago". */
export function formatAge(createdAt: string, now = Date.now()): string {
  const s = Math.floor((now - Date.parse(createdAt)) / 1000);
  if (s < 60) return `${s}s ago`;
  if (s < 3_600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `${Math.floor(s / 3_600)}h ago`;
  return `${Math.floor(s / 86_400)}d ago`;
}

/** Between a meeting's notes and its raw transcript. */
export const TRANSCRIPT_SEPARATOR = "\n\n---TRANSCRIPT---\n\n";

export const isMeetingType = (docType: string) => docType === "meeting" || docType === "meeting_transcript";

export function splitMeeting(content: string): { notes: string; transcript: string } {
  const [notes = "", transcript = ""] = content.split(TRANSCRIPT_SEPARATOR);
  return { notes, transcript };
}

/** What "Copy notes" copies: a meeting's notes only, any other document whole. */
export function copyTextOf(view: Pick<DocumentView, "doc_type" | "content">): string {
  return isMeetingType(view.doc_type) ? splitMeeting(view.content).notes : view.content;
}

/** The rows a tab and a search keep. */
export function filterDocuments(items: readonly DocumentListItem[], tab: string, search: string): DocumentListItem[] {
  const needle = search.trim().toLowerCase();
  return items.filter(
    (item) => (tab === "all" || item.doc_type === tab) && (!needle || item.title.toLowerCase().includes(needle)),
  );
}

/** The tab ids: "all", then each type present, in code-unit order. */
export function tabTypes(items: readonly DocumentListItem[]): string[] {
  return [...new Set(items.map((i) => i.doc_type))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
