// The body of one talk request and the context texts that go into it. Pure:
// askAssistant gathers the inputs, this only shapes them, so the wire form can
// be checked key by key.
import type { ShapeCatalogEntry } from "../../../lib/body/catalog.ts";
import type { ConversationTurn, DocumentTitle } from "../../../lib/storage/records.ts";
import type { PendingFile, PendingImage } from "../screen/attachments.ts";
import type { DesktopContextSlots } from "./desktop-context.ts";

export type { DesktopContextSlots, DocumentTitle, PendingFile, PendingImage };

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
}

export const CLIPBOARD_LIMIT = 2_000;
export const MEETING_TRANSCRIPT_LIMIT = 8_000;
export const RECALLED_TEXT_LIMIT = 200;

const SCREEN_WORDS = [
  "screen",
  "this",
  "that",
  "here",
  "see",
  "seeing",
  "look",
  "looking",
  "show",
  "showing",
  "shown",
  "display",
  "reading",
  "read",
  "highlight",
  "highlighted",
  "select",
  "selected",
  "page",
  "window",
  "tab",
  "image",
  "picture",
  "photo",
  "screenshot",
  "diagram",
  "chart",
  "graph",
  "code",
  "error",
  "above",
  "below",
  "whats",
  "what's",
];

// "what's" ends in a letter, so \b on both sides holds for every word.
export const SCREEN_REFERENCE_PATTERN = new RegExp(`\\b(?:${SCREEN_WORDS.join("|")})\\b`, "i");

/** True when the asked text seems to be about what is on the screen. */
export function mentionsScreen(text: string): boolean {
  return SCREEN_REFERENCE_PATTERN.test(text);
}

/** The first n UTF-16 units of text, one fewer when the cut would halve a surrogate pair. */
export function firstChars(text: string, n: number): string {
  if (text.length <= n) return text;
  const last = text.charCodeAt(n - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? n - 1 : n);
}

/** The recent turns, oldest first, as one bracketed block; empty without turns. */
export function buildMemoryContext(turns: readonly ConversationTurn[]): string {
  if (turns.length === 0) return "";
  const lines = ["[Recent conversations:"];
  for (const turn of turns) lines.push(`  User: ${turn.userMessage}`, `  Orva: ${turn.assistantMessage}`);
  lines.push("]");
  return lines.join("\n");
}

/** Recalled texts as a numbered list, each cut to its first 200 characters. */
export function buildSemanticContext(texts: readonly string[]): string {
  return texts.map((text, i) => `  ${i + 1}. ${firstChars(text, RECALLED_TEXT_LIMIT)}`).join("\n");
}

export type Provider = "google" | "openrouter" | "anthropic";

export function providerFor(mode: string): Provider {
  if (mode === "gemini") return "google";
  if (mode.startsWith("or:")) return "openrouter";
  return "anthropic";
}

/** The model id of an "or:<id>" mode, else undefined. */
export function openRouterModel(mode: string): string | undefined {
  return mode.startsWith("or:") ? mode.slice(3) : undefined;
}

export interface TalkRequestInputs {
  signedIn: boolean;
  inferenceMode: string;
  /** The whole history, the new user message last. */
  history: readonly ChatMessage[];
  profile: Record<string, unknown>;
  patternContext: string;
  memoryContext: string;
  semanticContext: string;
  voiceEmotion: string;
  sessionId: string;
  shapeCatalog: readonly ShapeCatalogEntry[];
  documentTitles: readonly DocumentTitle[];
  desktop: DesktopContextSlots;
  isDesktopShell: boolean;
  /** The text of this turn, as asked. */
  askedText: string;
  language: string;
  image: PendingImage | null;
  file: PendingFile | null;
  meetingTranscript: string;
}

export interface TalkRequest {
  provider?: Provider;
  model?: string;
  messages: ChatMessage[];
  profile: Record<string, unknown>;
  patternContext: string;
  memoryContext: string;
  semanticContext: string;
  userVoiceEmotion: string;
  session_id: string;
  location: null;
  shapeCatalog: ShapeCatalogEntry[];
  documentTitles?: DocumentTitle[];
  activeWindow?: string;
  clipboardText?: string;
  screenImage?: string;
  isDesktopShell?: true;
  focusedText?: string;
  calendarContext?: string;
  remindersContext?: string;
  emailContext?: string;
  batteryContext?: string;
  focusModeContext?: string;
  userLanguage: string;
  attachment?: { base64: string; mimeType: string };
  fileContext?: string;
  meetingTranscript?: string;
}

/** The request body; keys in their wire order, optional ones only when they carry something. */
export function buildTalkRequest(input: TalkRequestInputs): TalkRequest {
  const { desktop } = input;
  const request: Partial<TalkRequest> = {};
  if (input.signedIn) {
    request.provider = providerFor(input.inferenceMode);
    const model = openRouterModel(input.inferenceMode);
    if (model !== undefined) request.model = model;
  }
  request.messages = input.history.filter((m) => m.content.trim() !== "").map((m) => ({ ...m }));
  request.profile = input.profile;
  request.patternContext = input.patternContext;
  request.memoryContext = input.memoryContext;
  request.semanticContext = input.semanticContext;
  request.userVoiceEmotion = input.voiceEmotion;
  request.session_id = input.sessionId;
  request.location = null;
  request.shapeCatalog = [...input.shapeCatalog];
  if (input.documentTitles.length > 0) request.documentTitles = [...input.documentTitles];
  if (desktop.activeWindow) request.activeWindow = desktop.activeWindow;
  if (desktop.clipboardText) request.clipboardText = firstChars(desktop.clipboardText, CLIPBOARD_LIMIT);
  if (desktop.screenImage && mentionsScreen(input.askedText)) request.screenImage = desktop.screenImage;
  if (input.isDesktopShell) request.isDesktopShell = true;
  if (desktop.focusedText) request.focusedText = desktop.focusedText;
  if (desktop.calendarContext) request.calendarContext = desktop.calendarContext;
  if (desktop.remindersContext) request.remindersContext = desktop.remindersContext;
  if (desktop.emailContext) request.emailContext = desktop.emailContext;
  if (desktop.batteryContext) request.batteryContext = desktop.batteryContext;
  if (desktop.focusModeContext) request.focusModeContext = desktop.focusModeContext;
  request.userLanguage = input.language;
  if (input.image) request.attachment = { base64: input.image.base64, mimeType: input.image.mimeType };
  if (input.file) request.fileContext = `[File: ${input.file.name}]\n${input.file.content}`;
  if (input.meetingTranscript)
    request.meetingTranscript = firstChars(input.meetingTranscript, MEETING_TRANSCRIPT_LIMIT);
  return request as TalkRequest;
}
