export interface SupportedCountry {
  slug: string;
  code3: string;
  name: string;
}

export const SUPPORTED_COUNTRIES: readonly SupportedCountry[] = [
  { slug: "us", code3: "USA", name: "United States" },
  { slug: "jm", code3: "JAM", name: "Jamaica" },
  { slug: "tt", code3: "TTO", name: "Trinidad & Tobago" },
  { slug: "bb", code3: "BRB", name: "Barbados" },
  { slug: "gy", code3: "GUY", name: "Guyana" },
  { slug: "ag", code3: "ATG", name: "Antigua & Barbuda" },
  { slug: "gd", code3: "GRD", name: "Grenada" },
  { slug: "lc", code3: "LCA", name: "St. Lucia" },
  { slug: "vc", code3: "VCT", name: "St. Vincent & the Grenadines" },
];

const REGIONAL_INDICATOR_A = 0x1f1e6;

export function flagEmoji(code: string): string {
  const upper = code.toUpperCase();
  if (!/^[A-Z]{2}$/.test(upper)) return "";
  return String.fromCodePoint(...Array.from(upper, (c) => REGIONAL_INDICATOR_A + c.charCodeAt(0) - 65));
}

export function findSupportedCountry(value: unknown): { slug: string; name: string; flag: string } | null {
  const wanted = String(value ?? "")
    .trim()
    .toUpperCase();
  if (!wanted) return null;
  const row = SUPPORTED_COUNTRIES.find(
    (c) => c.code3 === wanted || c.slug.toUpperCase() === wanted || c.name.toUpperCase() === wanted,
  );
  return row ? { slug: row.slug, name: row.name, flag: flagEmoji(row.slug) } : null;
}
