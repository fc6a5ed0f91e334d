import type { MessageTable } from "./messages.ts";

// Names a message hands to the caller: "{name}" placeholders, plural
// arguments ("{count, plural, ...}") and rich-text tags. A translation may
// write a plural as a plain "{count}", so both count as the name "count".
function argumentNames(message: string): Set<string> {
  const names = new Set<string>();
  for (const m of message.matchAll(/\{\s*([A-Za-z_][\w]*)\s*(?:\}|,\s*plural\s*,)/g)) names.add(m[1]!);
  return names;
}

function tagNames(message: string): Set<string> {
  const names = new Set<string>();
  for (const m of message.matchAll(/<\/?([A-Za-z][\w-]*)>/g)) names.add(m[1]!);
  return names;
}

function kindOf(value: unknown): string {
  if (typeof value === "string") return "message";
  if (Array.isArray(value)) return "list";
  if (value !== null && typeof value === "object") return "group";
  return typeof value;
}

function sameSet(a: Set<string>, b: Set<string>): boolean {
  return a.size === b.size && [...a].every((x) => b.has(x));
}

const show = (s: Set<string>) => `[${[...s].sort().join(", ")}]`;

function compare(reference: unknown, other: unknown, path: string, problems: string[]): void {
  const kind = kindOf(reference);
  if (kind !== kindOf(other)) {
    problems.push(other === undefined ? `${path}: missing` : `${path}: is a ${kindOf(other)}, not a ${kind}`);
    return;
  }
  if (kind === "message") {
    const [ref, own] = [reference as string, other as string];
    if (!sameSet(argumentNames(ref), argumentNames(own))) {
      problems.push(`${path}: placeholders ${show(argumentNames(own))}, expected ${show(argumentNames(ref))}`);
    }
    if (!sameSet(tagNames(ref), tagNames(own))) {
      problems.push(`${path}: tags ${show(tagNames(own))}, expected ${show(tagNames(ref))}`);
    }
    return;
  }
  if (kind === "list") {
    const [ref, own] = [reference as unknown[], other as unknown[]];
    if (ref.length !== own.length) problems.push(`${path}: list of ${own.length}, expected ${ref.length}`);
    ref.forEach((item, i) => i < own.length && compare(item, own[i], `${path}.${i}`, problems));
    return;
  }
  if (kind === "group") {
    const [ref, own] = [reference as Record<string, unknown>, other as Record<string, unknown>];
    for (const key of Object.keys(ref)) compare(ref[key], own[key], path ? `${path}.${key}` : key, problems);
    for (const key of Object.keys(own)) {
      if (!Object.hasOwn(ref, key)) problems.push(`${path ? `${path}.${key}` : key}: not in the reference`);
    }
  }
}

/** Every way a language's table departs from the reference table, as "<locale> <path>: <problem>". */
export function messageParityProblems(tables: Readonly<Record<string, MessageTable>>, reference = "en"): string[] {
  const base = tables[reference];
  if (!base) return [`${reference}: no reference table`];
  const problems: string[] = [];
  for (const [locale, table] of Object.entries(tables)) {
    if (locale === reference) continue;
    const own: string[] = [];
    compare(base, table, "", own);
    problems.push(...own.map((p) => `${locale} ${p}`));
  }
  return problems;
}
