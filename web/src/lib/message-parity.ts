import { parse, TYPE, type MessageFormatElement } from "@formatjs/icu-messageformat-parser";
import type { MessageTable } from "./messages.ts";

// Languages whose translations may write an English plural as a plain "{count}"
// (a count followed by a counter word).
const PLAIN_COUNT_LOCALES = new Set(["ja", "ko", "zh"]);

type ArgumentKind = "plain" | "plural" | "select";

interface MessageShape {
  args: Map<string, ArgumentKind>;
  tags: Set<string>;
  problems: string[];
}

function pluralCategories(locale: string): Set<string> {
  try {
    return new Set(new Intl.PluralRules(locale).resolvedOptions().pluralCategories);
  } catch {
    return new Set(["other"]);
  }
}

function collect(elements: MessageFormatElement[], locale: string, shape: MessageShape): void {
  for (const el of elements) {
    switch (el.type) {
      case TYPE.argument:
      case TYPE.number:
      case TYPE.date:
      case TYPE.time:
        if (!shape.args.has(el.value)) shape.args.set(el.value, "plain");
        break;
      case TYPE.plural: {
        shape.args.set(el.value, "plural");
        const categories = pluralCategories(locale);
        for (const selector of Object.keys(el.options)) {
          if (!/^=\d+$/.test(selector) && !categories.has(selector)) {
            shape.problems.push(`plural of ${el.value} has a branch "${selector}", not a plural form of ${locale}`);
          }
        }
        for (const option of Object.values(el.options)) collect(option.value, locale, shape);
        break;
      }
      case TYPE.select:
        shape.args.set(el.value, "select");
        for (const option of Object.values(el.options)) collect(option.value, locale, shape);
        break;
      case TYPE.tag:
        shape.tags.add(el.value);
        collect(el.children, locale, shape);
        break;
      default:
        break;
    }
  }
}

// The parser reads a stray "}" as text; the page would show it.
function bracesBalance(message: string): boolean {
  let depth = 0;
  for (const c of message) {
    if (c === "{") depth++;
    else if (c === "}" && --depth < 0) return false;
  }
  return depth === 0;
}

/** The names, plural and select arguments and tags of one message, and what keeps it from parsing. */
function shapeOf(message: string, locale: string): MessageShape {
  const shape: MessageShape = { args: new Map(), tags: new Set(), problems: [] };
  if (!bracesBalance(message)) {
    shape.problems.push("has unbalanced braces");
    return shape;
  }
  try {
    // The runtime gives apostrophes no quoting meaning, so neither does the check.
    collect(parse(message.replaceAll("'", "''")), locale, shape);
  } catch (err) {
    const detail = err instanceof Error ? err.message : String(err);
    shape.problems.push(`does not parse (${detail.toLowerCase().replaceAll("_", " ")})`);
  }
  return shape;
}

function kindOf(value: unknown): string {
  if (typeof value === "string") return "message";
  if (Array.isArray(value)) return "list";
  if (value !== null && typeof value === "object") return "group";
  return typeof value;
}

const show = (names: Iterable<string>) => `[${[...names].sort().join(", ")}]`;

function sameSet(a: Set<string>, b: Set<string>): boolean {
  return a.size === b.size && [...a].every((x) => b.has(x));
}

function compareMessages(ref: MessageShape, own: MessageShape, locale: string): string[] {
  const problems = [...own.problems];
  if (own.problems.length > 0 || ref.problems.length > 0) return problems;
  const [refNames, ownNames] = [new Set(ref.args.keys()), new Set(own.args.keys())];
  if (!sameSet(refNames, ownNames)) problems.push(`placeholders ${show(ownNames)}, expected ${show(refNames)}`);
  for (const [name, kind] of ref.args) {
    const ownKind = own.args.get(name);
    if (ownKind === undefined || ownKind === kind || kind === "plain") continue;
    if (kind === "plural" && ownKind === "plain" && PLAIN_COUNT_LOCALES.has(locale)) continue;
    problems.push(`${name} is ${ownKind === "plain" ? "a plain placeholder" : `a ${ownKind}`}, expected a ${kind}`);
  }
  if (!sameSet(ref.tags, own.tags)) problems.push(`tags ${show(own.tags)}, expected ${show(ref.tags)}`);
  return problems;
}

interface Locales {
  reference: string;
  own: string;
}

function compare(reference: unknown, other: unknown, path: string, locales: Locales, problems: string[]): void {
  const kind = kindOf(reference);
  if (kind !== kindOf(other)) {
    problems.push(other === undefined ? `${path}: missing` : `${path}: is a ${kindOf(other)}, not a ${kind}`);
    return;
  }
  if (kind === "message") {
    const ref = shapeOf(reference as string, locales.reference);
    const own = shapeOf(other as string, locales.own);
    for (const problem of compareMessages(ref, own, locales.own)) problems.push(`${path}: ${problem}`);
    return;
  }
  if (kind === "list") {
    const [ref, own] = [reference as unknown[], other as unknown[]];
    if (ref.length !== own.length) problems.push(`${path}: list of ${own.length}, expected ${ref.length}`);
    ref.forEach((item, i) => i < own.length && compare(item, own[i], `${path}.${i}`, locales, problems));
    return;
  }
  if (kind === "group") {
    const [ref, own] = [reference as Record<string, unknown>, other as Record<string, unknown>];
    for (const key of Object.keys(ref)) compare(ref[key], own[key], path ? `${path}.${key}` : key, locales, problems);
    for (const key of Object.keys(own)) {
      if (!Object.hasOwn(ref, key)) problems.push(`${path ? `${path}.${key}` : key}: not in the reference`);
    }
  }
}

function ownProblems(value: unknown, path: string, locale: string, problems: string[]): void {
  if (typeof value === "string") {
    for (const problem of shapeOf(value, locale).problems) problems.push(`${path}: ${problem}`);
  } else if (value !== null && typeof value === "object") {
    for (const [key, inner] of Object.entries(value))
      ownProblems(inner, path ? `${path}.${key}` : key, locale, problems);
  }
}

/**
 * Every way the tables depart from the rules, as "<locale> <path>: <problem>":
 * messages that do not parse (in the reference too), and each other language's
 * departures from the reference's keys, nesting, list lengths, placeholders,
 * plural and select arguments and tags.
 */
export function messageParityProblems(tables: Readonly<Record<string, MessageTable>>, reference = "en"): string[] {
  const base = tables[reference];
  if (!base) return [`${reference}: no reference table`];
  const problems: string[] = [];
  const own: string[] = [];
  ownProblems(base, "", reference, own);
  problems.push(...own.map((p) => `${reference} ${p}`));
  for (const [locale, table] of Object.entries(tables)) {
    if (locale === reference) continue;
    const found: string[] = [];
    compare(base, table, "", { reference, own: locale }, found);
    problems.push(...found.map((p) => `${locale} ${p}`));
  }
  return problems;
}
