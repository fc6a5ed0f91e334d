// What the main script shows (header, home, talk screen, onboarding) lives in
// src/messages/<locale>/; English, the fall-back, is compiled in and every
// other language is a chunk of its own, loaded before the first render. The
// texts of the lazily loaded pages live in src/messages/<locale>/pages/, one
// chunk per language, loaded with the first such page. Files are named
// <namespace-in-kebab-case>.json; the file name gives the namespace name.

export type MessageValue = string | MessageGroup | MessageList;
export interface MessageGroup {
  [key: string]: MessageValue;
}
export type MessageList = ReadonlyArray<string | Readonly<Record<string, string>>>;
export type MessageTable = Record<string, MessageGroup>;

export const LOCALE_CODES = ["en", "ar", "de", "es", "fr", "hi", "it", "ja", "ko", "pt", "zh"] as const;
export type LocaleCode = (typeof LOCALE_CODES)[number];

const englishFiles = import.meta.glob<MessageGroup>("../messages/en/*.json", { eager: true, import: "default" });
// One module per language and part, each holding that part's files: the main script then carries one
// loader per chunk, not one per file of every language.
type Files = Record<string, MessageGroup>;
const otherParts = import.meta.glob<Files>(["../messages/*/index.ts", "!../messages/en/index.ts"], {
  import: "default",
});
const pageParts = import.meta.glob<Files>("../messages/*/pages/index.ts", { import: "default" });

function namespaceName(fileStem: string): string {
  return fileStem.replace(/-([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

/** Builds one table per language from paths like "../messages/en/app-error.json" or ".../en/pages/faq.json". */
export function buildTables(sources: Record<string, MessageGroup>): Record<LocaleCode, MessageTable> {
  const tables = Object.fromEntries(LOCALE_CODES.map((code) => [code, {} as MessageTable])) as Record<
    LocaleCode,
    MessageTable
  >;
  for (const [path, namespace] of Object.entries(sources)) {
    const match = /\/messages\/([^/]+)\/(?:pages\/)?([^/]+)\.json$/.exec(path);
    if (!match) continue;
    const [, locale, stem] = match;
    const table = tables[locale as LocaleCode];
    if (table) table[namespaceName(stem!)] = namespace;
  }
  return tables;
}

/** Every language's table; the others stay empty until `loadMessageTable` has filled them. */
export const MESSAGE_TABLES: Record<LocaleCode, MessageTable> = buildTables(englishFiles);

/** Loads one language's part into its table; a failed load may be tried again. */
function loader(parts: Record<string, () => Promise<Files>>): (code: LocaleCode) => Promise<void> {
  const loading = new Map<LocaleCode, Promise<void>>();
  return (code) => {
    let pending = loading.get(code);
    if (!pending) {
      const entry = Object.entries(parts).find(([path]) => path.includes(`/messages/${code}/`));
      const load = entry?.[1] ?? (() => Promise.resolve<Files>({}));
      pending = load().then((files) => {
        // The part names its files from its own folder: "./faq.json".
        const named = Object.fromEntries(
          Object.entries(files).map(([file, group]) => [`/messages/${code}/${file.slice(2)}`, group]),
        );
        Object.assign(MESSAGE_TABLES[code], buildTables(named)[code]);
      });
      pending.catch(() => loading.delete(code));
      loading.set(code, pending);
    }
    return pending;
  };
}

const loadOther = loader(otherParts);
const loadPages = loader(pageParts);

/** Loads one language's table into `MESSAGE_TABLES` (once); English is always there. Until it succeeds the page shows English. */
export function loadMessageTable(code: LocaleCode): Promise<void> {
  return code === "en" ? Promise.resolve() : loadOther(code);
}

/**
 * Loads the texts of the lazily loaded pages in `code`; when that language's chunk fails they show in
 * English. Rejects only when English fails too: the page cannot show without its texts.
 */
export function loadPageMessages(code: LocaleCode): Promise<void> {
  if (code === "en") return loadPages("en");
  return loadPages(code).catch(() =>
    loadPages("en").then(() => {
      const table = MESSAGE_TABLES[code];
      for (const [namespace, group] of Object.entries(MESSAGE_TABLES.en)) table[namespace] ??= group;
    }),
  );
}
