// How close a spoken answer came: edit distance over normalised text, letters of every script kept.

export function normalizeSpoken(text: string, ignoreDiacritics = false): string {
  let out = text.toLowerCase().trim();
  if (ignoreDiacritics) out = out.normalize("NFKD").replace(/[\u0300-\u036f]/g, "");
  return out
    .replace(/[^\p{L}\p{N}\s]/gu, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/** Single-unit insertions, deletions and substitutions over UTF-16 code units. */
export function levenshtein(a: string, b: string): number {
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    for (let j = 1; j <= b.length; j++) {
      row[j] = Math.min(previous[j]! + 1, row[j - 1]! + 1, previous[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = row;
  }
  return previous[b.length]!;
}

export function textSimilarity(a: string, b: string): number {
  const longer = Math.max(a.length, b.length);
  return longer === 0 ? 1 : 1 - levenshtein(a, b) / longer;
}

export function scoreSpokenAnswer(
  expected: string,
  heard: string,
  { threshold = 0.8, ignoreDiacritics = false }: { threshold?: number; ignoreDiacritics?: boolean } = {},
): { score: number; ok: boolean } {
  const score = textSimilarity(normalizeSpoken(expected, ignoreDiacritics), normalizeSpoken(heard, ignoreDiacritics));
  return { score, ok: score >= threshold };
}
