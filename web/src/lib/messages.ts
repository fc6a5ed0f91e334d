// Every language's table is compiled into the main script. A page adds its
// namespace as src/messages/<locale>/<namespace-in-kebab-case>.json in all
// eleven languages at once; the file name gives the namespace name.

export type MessageValue = string | MessageGroup | MessageList;
export interface MessageGroup {
  [key: string]: MessageValue;
}
export type MessageList = ReadonlyArray<string | Readonly<Record<string, string>>>;
export type MessageTable = Record<string, MessageGroup>;

export const LOCALE_CODES = ["en", "ar", "de", "es", "fr", "hi", "it", "ja", "ko", "pt", "zh"] as const;
export type LocaleCode = (typeof LOCALE_CODES)[number];

const files = import.meta.glob<MessageGroup>("../messages/*/*.json", { eager: true, import: "default" });

function namespaceName(fileStem: string): string {
  return fileStem.replace(/-([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

/** Builds one table per language from file paths like "../messages/en/app-error.json". */
export function buildTables(sources: Record<string, MessageGroup>): Record<LocaleCode, MessageTable> {
  const tables = Object.fromEntries(LOCALE_CODES.map((code) => [code, {} as MessageTable])) as Record<
    LocaleCode,
    MessageTable
  >;
  for (const [path, namespace] of Object.entries(sources)) {
    const match = /\/messages\/([^/]+)\/([^/]+)\.json$/.exec(path);
    if (!match) continue;
    const [, locale, stem] = match;
    const table = tables[locale as LocaleCode];
    if (table) table[namespaceName(stem!)] = namespace;
  }
  return tables;
}

export const MESSAGE_TABLES: Record<LocaleCode, MessageTable> = buildTables(files);
