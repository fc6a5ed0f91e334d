// Records of the local memory store as the page sees them (texts unsealed).

export interface ConversationTurn {
  id: string;
  sessionId: string;
  userMessage: string;
  assistantMessage: string;
  createdAt: number;
}

export interface MemoryEmbedding {
  id: string;
  text: string;
  vector: number[];
  createdAt: number;
}

export interface MemoryEntity {
  id: string;
  type: string;
  name: string;
  confidence: number;
  createdAt: number;
}

export interface MemoryRelationship {
  key: string;
  fromId: string;
  toId: string;
  type: string;
  weight: number;
  updatedAt: number;
}

export interface DataAccessSettings {
  calendar: boolean;
  reminders: boolean;
  email: boolean;
  clipboard: boolean;
  screen: boolean;
}

export type DataAccessSource = keyof DataAccessSettings;

export const DATA_ACCESS_SOURCES: readonly DataAccessSource[] = [
  "calendar",
  "reminders",
  "email",
  "clipboard",
  "screen",
];

export const DATA_ACCESS_KEYS: readonly string[] = DATA_ACCESS_SOURCES.map((s) => `data_access_${s}`);

/** A switch is off only when its stored value is exactly "false". */
export function dataAccessFrom(valueOf: (key: string) => string | undefined): DataAccessSettings {
  const settings = allDataAccess(true);
  for (const source of DATA_ACCESS_SOURCES) {
    settings[source] = valueOf(`data_access_${source}`) !== "false";
  }
  return settings;
}

export function allDataAccess(enabled: boolean): DataAccessSettings {
  return { calendar: enabled, reminders: enabled, email: enabled, clipboard: enabled, screen: enabled };
}

export function relationshipKey(fromId: string, toId: string, type: string): string {
  return `${fromId}||${toId}||${type}`;
}

export const TURN_RETENTION_MS = 604_800_000;
export const EMBEDDING_CAP = 500;

export interface DocumentRecord {
  id: string;
  title: string;
  docType: string | null;
  content: string;
  createdAt: number;
  updatedAt: number;
  synced: boolean;
}

export interface DocumentInput {
  id?: string;
  title: string;
  docType?: string | null;
  content: string;
}

/** A saved document as the main service lists it; the talk screen keeps the newest 20 in front. */
export interface DocumentTitle {
  id: string | number;
  title: string;
  type: string;
}
