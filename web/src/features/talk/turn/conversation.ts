// The conversation the Talk screen shows and its turns read and grow, held in
// one store: every change is an action through `conversationReducer`, and the
// screen redraws because the snapshot it reads is a new one.
import type { ShapeCatalogEntry } from "../../../lib/body/catalog.ts";
import type { DocumentTitle } from "../../../lib/storage/records.ts";
import type { ChatMessage } from "./talk-request.ts";

export const DOCUMENT_TITLES_KEPT = 20;

export interface Conversation {
  history: readonly ChatMessage[];
  documentTitles: readonly DocumentTitle[];
  shapeCatalog: readonly ShapeCatalogEntry[];
  meetingTranscript: string;
  inferenceMode: string;
  /** True while the body shows a data view drawn by render_orb. */
  dataView: boolean;
}

type Settable = Pick<
  Conversation,
  "documentTitles" | "shapeCatalog" | "meetingTranscript" | "inferenceMode" | "dataView"
>;

export type ConversationAction =
  /** The user's message, shown at once. */
  | { type: "asked"; message: ChatMessage }
  /** The reply, after the user's message it answers. */
  | { type: "answered"; content: string }
  /** A failed turn takes its own message back (that very message, not an equal one). */
  | { type: "withdrawn"; message: ChatMessage }
  /** Stored turns, placed before anything said since the screen opened. */
  | { type: "restored"; messages: readonly ChatMessage[] }
  /** A document the reply wrote was saved: newest first, the most recent kept. */
  | { type: "documentSaved"; document: DocumentTitle }
  | { type: "set"; patch: Partial<Settable> };

export function conversationReducer(state: Conversation, action: ConversationAction): Conversation {
  switch (action.type) {
    case "asked":
      return { ...state, history: [...state.history, action.message] };
    case "answered":
      return { ...state, history: [...state.history, { role: "assistant", content: action.content }] };
    case "withdrawn": {
      const at = state.history.lastIndexOf(action.message);
      if (at < 0) return state;
      return { ...state, history: state.history.filter((_, i) => i !== at) };
    }
    case "restored":
      if (action.messages.length === 0) return state;
      return { ...state, history: [...action.messages, ...state.history] };
    case "documentSaved":
      return {
        ...state,
        documentTitles: [action.document, ...state.documentTitles].slice(0, DOCUMENT_TITLES_KEPT),
      };
    case "set": {
      const keys = Object.keys(action.patch) as (keyof Settable)[];
      if (keys.every((key) => Object.is(state[key], action.patch[key]))) return state;
      return { ...state, ...action.patch };
    }
  }
}

export interface ConversationStore {
  get(): Conversation;
  dispatch(action: ConversationAction): void;
  /** For `useSyncExternalStore`: called after each change. */
  subscribe(listener: () => void): () => void;
}

export function createConversationStore(initial: Partial<Conversation> = {}): ConversationStore {
  let state: Conversation = {
    history: [],
    documentTitles: [],
    shapeCatalog: [],
    meetingTranscript: "",
    inferenceMode: "",
    dataView: false,
    ...initial,
  };
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    dispatch(action) {
      const next = conversationReducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
