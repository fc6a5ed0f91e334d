// Amounts as users type them: one decimal number, its decimal mark "," or ".".
// A grouping mark is refused rather than dropped, so "12,5" never becomes 125
// and "1,234.5" never becomes 1.2345 or 12345.

/** The separator that groups thousands in `locale` ("," in English, "." in German), or "". */
export function groupingMarkOf(locale: string): string {
  try {
    const part = new Intl.NumberFormat(locale).formatToParts(12345.6).find((p) => p.type === "group");
    return part?.value ?? "";
  } catch {
    return "";
  }
}

/**
 * The amount in `text`, or null when it is not one well-formed decimal number. Either "," or "."
 * marks the decimals, at most once; the locale's own grouping mark followed by exactly three
 * digits ("1,234" in English, "1.234" in German) reads as grouping and is refused.
 */
export function parseAmount(text: string, locale: string): number | null {
  const trimmed = text.trim();
  const match = /^(\d*)([.,])?(\d*)$/.exec(trimmed);
  if (!match) return null;
  const [, whole = "", mark, fraction = ""] = match;
  if (whole === "" && fraction === "") return null;
  if (mark && mark === groupingMarkOf(locale) && whole !== "" && fraction.length === 3) return null;
  const value = Number(`${whole || "0"}.${fraction || "0"}`);
  return Number.isFinite(value) ? value : null;
}

/** The amount of `text` when it is above zero, else null: what every send and top-up accepts. */
export function positiveAmount(text: string, locale: string): number | null {
  const value = parseAmount(text, locale);
  return value !== null && value > 0 ? value : null;
}
