// English, the fall-back, is compiled into the main script; every other
// language is a chunk of its own (grouped in vite.config.ts), loaded once
// before the first render when that language is chosen. A page adds its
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

const englishFiles = import.meta.glob<MessageGroup>("../messages/en/*.json", { eager: true, import: "default" });
const otherFiles = import.meta.glob<MessageGroup>(["../messages/*/*.json", "!../messages/en/*.json"], {
  import: "default",
});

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

/** Every language's table; the others stay empty until `loadMessageTable` has filled them. */
export const MESSAGE_TABLES: Record<LocaleCode, MessageTable> = buildTables(englishFiles);

const loading = new Map<LocaleCode, Promise<void>>();

/** Loads one language's table into `MESSAGE_TABLES` (once); English is always there. */
export function loadMessageTable(code: LocaleCode): Promise<void> {
  if (code === "en") return Promise.resolve();
  let pending = loading.get(code);
  if (!pending) {
    const entries = Object.entries(otherFiles).filter(([path]) => path.includes(`/messages/${code}/`));
    pending = Promise.all(entries.map(async ([path, load]) => [path, await load()] as const)).then((loaded) => {
      Object.assign(MESSAGE_TABLES[code], buildTables(Object.fromEntries(loaded))[code]);
    });
    // A failed load may be tried again; until it succeeds the page shows English.
    pending.catch(() => loading.delete(code));
    loading.set(code, pending);
  }
  return pending;
}
