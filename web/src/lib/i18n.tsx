import { Fragment, cloneElement, isValidElement, type ReactNode } from "react";
import { LOCALE_CODES, MESSAGE_TABLES, type LocaleCode, type MessageTable } from "./messages.ts";

export { loadMessageTable } from "./messages.ts";

export type { MessageTable } from "./messages.ts";

/** Supported languages, English first: the default and last resort. */
export const LOCALES: Readonly<Record<LocaleCode, MessageTable>> = MESSAGE_TABLES;
export const RTL_LOCALES: readonly string[] = ["ar"];

const LOCALE_KEY = "orva_locale";

function isLocale(code: string): code is LocaleCode {
  return (LOCALE_CODES as readonly string[]).includes(code);
}

export function getLocale(): LocaleCode {
  try {
    const stored = typeof localStorage === "undefined" ? null : localStorage.getItem(LOCALE_KEY);
    const browser = typeof navigator !== "undefined" && navigator.language ? navigator.language.split("-")[0]! : null;
    // A stored choice is taken as written: "pt-BR" or "xx" give English, not the browser's language.
    const candidate = stored !== null ? stored : (browser ?? "en");
    return isLocale(candidate) ? candidate : "en";
  } catch {
    return "en";
  }
}

export function useLocale(): LocaleCode {
  return getLocale();
}

export function applyDocumentLocale(code: string): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  root.dir = RTL_LOCALES.includes(code.split("-")[0]!) ? "rtl" : "ltr";
  root.lang = code;
}

export type TranslationValues = Record<string, unknown>;

export interface Translator {
  (key: string, values?: TranslationValues): string;
  rich(key: string, values?: TranslationValues): ReactNode;
  raw(key: string): unknown;
}

function tableFor(code: string, tables: Readonly<Record<string, MessageTable>>): MessageTable {
  const table = tables[code] ?? tables[code.split("-")[0]!];
  // A language whose chunk has not arrived (it failed to load) reads as English.
  return table && Object.keys(table).length > 0 ? table : (tables.en ?? {});
}

function lookup(scope: unknown, key: string): unknown {
  let current = scope;
  for (const part of key.split(".")) {
    if (current === null || typeof current !== "object") return undefined;
    if (!Object.hasOwn(current, part)) return undefined;
    current = (current as Record<string, unknown>)[part];
  }
  return current;
}

/** Index of the "}" closing the "{" at `open`, or -1 when it never closes. */
function matchingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i;
  }
  return -1;
}

function pluralCategory(n: number, locale: string): string {
  try {
    return new Intl.PluralRules(locale).select(n);
  } catch {
    return "other";
  }
}

function selectBranch(list: string, n: number, locale: string): string {
  const branches = new Map<string, string>();
  let pos = 0;
  while (pos < list.length) {
    const open = list.indexOf("{", pos);
    if (open < 0) break;
    const selector = list.slice(pos, open).trim();
    const close = matchingBrace(list, open);
    const body = list.slice(open + 1, close < 0 ? list.length : close);
    if (selector) branches.set(selector, body);
    if (close < 0) break;
    pos = close + 1;
  }
  const chosen =
    branches.get(`=${String(n)}`) ?? branches.get(pluralCategory(n, locale)) ?? branches.get("other") ?? "";
  return chosen.split("#").join(String(n));
}

const PLURAL_HEAD = /^\s*plural\s*,/;

function expandPlurals(text: string, values: TranslationValues, locale: string): string {
  let out = "";
  let pos = 0;
  for (;;) {
    const open = text.indexOf("{", pos);
    if (open < 0) return out + text.slice(pos);
    out += text.slice(pos, open);
    const close = matchingBrace(text, open);
    const inner = text.slice(open + 1, close < 0 ? text.length : close);
    const comma = inner.indexOf(",");
    const name = comma < 0 ? "" : inner.slice(0, comma).trim();
    const head = comma < 0 ? null : PLURAL_HEAD.exec(inner.slice(comma + 1));
    const value = name ? values[name] : undefined;
    if (name && head && value !== null && value !== undefined) {
      out += selectBranch(inner.slice(comma + 1 + head[0].length), Number(value), locale);
    } else {
      out += close < 0 ? text.slice(open) : text.slice(open, close + 1);
    }
    if (close < 0) return out;
    pos = close + 1;
  }
}

function substitute(text: string, values: TranslationValues): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) out = out.split(`{${name}}`).join(String(value));
  return out;
}

function keyed(node: ReactNode, key: string): ReactNode {
  return isValidElement(node) ? cloneElement(node, { key }) : <Fragment key={key}>{node}</Fragment>;
}

function richPieces(text: string, values: TranslationValues): ReactNode {
  const pieces: ReactNode[] = [];
  let buffer = "";
  let counter = 0;
  const flush = () => {
    if (buffer) pieces.push(buffer);
    buffer = "";
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "<" && text[i + 1] !== "/") {
      const gt = text.indexOf(">", i + 1);
      if (gt >= 0) {
        const name = text.slice(i + 1, gt);
        const renderer = Object.hasOwn(values, name) ? values[name] : undefined;
        const closing = `</${name}>`;
        const closeAt = text.indexOf(closing, gt + 1);
        if (typeof renderer === "function" && closeAt >= 0) {
          flush();
          pieces.push(keyed((renderer as (chunk: string) => ReactNode)(text.slice(gt + 1, closeAt)), `t${counter++}`));
          i = closeAt + closing.length;
          continue;
        }
      }
    } else if (c === "{") {
      const end = text.indexOf("}", i + 1);
      if (end >= 0) {
        const name = text.slice(i + 1, end);
        const value = Object.hasOwn(values, name) ? values[name] : undefined;
        if (Object.hasOwn(values, name) && typeof value !== "function") {
          if (typeof value === "string" || typeof value === "number") buffer += String(value);
          else {
            flush();
            pieces.push(keyed(value as ReactNode, `p${counter++}`));
          }
          i = end + 1;
          continue;
        }
      }
    }
    buffer += c;
    i++;
  }
  flush();
  if (pieces.length === 0) return "";
  if (pieces.length === 1 && typeof pieces[0] === "string") return pieces[0];
  return <>{pieces}</>;
}

/** A translator over one table, bound to a locale (for plural rules) and an optional namespace. */
export function createTranslator(table: MessageTable, locale: string, namespace?: string): Translator {
  const scope: unknown = namespace === undefined ? table : Object.hasOwn(table, namespace) ? table[namespace] : {};
  const text = (key: string) => {
    const found = lookup(scope, key);
    return typeof found === "string" ? found : key;
  };
  const t = ((key: string, values?: TranslationValues) => {
    let out = text(key);
    if (!values) return out;
    if (out.includes(", plural,")) out = expandPlurals(out, values, locale);
    return substitute(out, values);
  }) as Translator;
  t.rich = (key, values) => (values ? richPieces(text(key), values) : text(key));
  t.raw = (key) => lookup(scope, key);
  return t;
}

const translators = new Map<string, Translator>();

export function useTranslations(namespace?: string): Translator {
  const locale = getLocale();
  const memoKey = `${locale}\u0000${namespace ?? ""}\u0000${namespace === undefined ? "all" : "ns"}`;
  let t = translators.get(memoKey);
  if (!t) {
    t = createTranslator(tableFor(locale, LOCALES), locale, namespace);
    translators.set(memoKey, t);
  }
  return t;
}

/**
 * Like `useTranslations`, for a page that carries its own English texts: a key the tables do not
 * hold (the translator gives the key back) reads from `fallback`, with each "{name}" filled in.
 */
export function useTranslationsWithFallback<K extends string>(
  namespace: string,
  fallback: Readonly<Record<K, string>>,
): (key: K, values?: TranslationValues) => string {
  const t = useTranslations(namespace);
  return (key, values) => {
    const found = t(key, values);
    return found === key ? substitute(fallback[key], values ?? {}) : found;
  };
}
