// What must be fixed in a variant's copy before it may be approved: dashes, tech and brand names,
// and captions out of order or past the end.
import type { AdVariant } from "./studio-api.ts";

const BANNED_WORDS = [
  "claude",
  "gpt",
  "openai",
  "anthropic",
  "gemini",
  "llm",
  "firebase",
  "sqlite",
  "webgl",
  "metal",
  "remotion",
  "veo",
];
const WORD = new Map(BANNED_WORDS.map((w) => [w, new RegExp(`(^|[^a-z0-9_])${w}($|[^a-z0-9_])`)]));
const DEFAULT_DURATION_SEC = 14;

export function copyIssues(variant: AdVariant): string[] {
  const issues: string[] = [];
  const captions = variant.captions ?? [];
  const texts = [variant.script, ...captions.map((c) => c.text)].filter((text) => text);
  for (const text of texts) {
    if (/[—–]/.test(text)) issues.push(`em/en dash in copy: "${text}"`);
    const lower = text.toLowerCase();
    for (const word of BANNED_WORDS) {
      if (WORD.get(word)!.test(lower)) issues.push(`tech/brand name "${word}" in copy: "${text}"`);
    }
  }
  const duration = variant.durationSec ?? DEFAULT_DURATION_SEC;
  let previousEnd = 0;
  captions.forEach((caption, i) => {
    if (caption.startSec >= caption.endSec) issues.push(`caption ${i} has startSec >= endSec`);
    if (caption.startSec < previousEnd) issues.push(`caption ${i} overlaps the previous caption`);
    if (caption.endSec > duration + 0.01) issues.push(`caption ${i} ends after the ${duration}s duration`);
    previousEnd = caption.endSec;
  });
  return issues;
}
