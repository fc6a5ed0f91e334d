// The place a report starts from, the report as the service takes it, and
// the reports the user keeps on the device.
import { SUPPORTED_COUNTRIES } from "../../lib/countries.ts";
import type { FeedbackCategory } from "./feedback-categories.ts";

/** An alpha-2 code from what a query, the saved place or the network location says; "" when none. */
export function normaliseCountryCode(value: unknown): string {
  if (typeof value !== "string" || value === "") return "";
  const code = value.trim().toUpperCase();
  if (code.length === 3) return SUPPORTED_COUNTRIES.find((c) => c.code3 === code)?.slug.toUpperCase() ?? "";
  return code;
}

export interface GeoIpReply {
  country?: string;
  state?: string;
  city?: string;
}

export interface PlaceChoice {
  country: string;
  state: string;
  city: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The saved civic location, or null when absent or unreadable. */
export function parseCivicLocation(raw: string): PlaceChoice | null {
  try {
    const value: unknown = JSON.parse(raw);
    if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
    const place = value as Record<string, unknown>;
    return { country: text(place.country), state: text(place.state), city: text(place.city) };
  } catch {
    return null;
  }
}

/**
 * The place the form opens with: the query's country, else the saved one; the saved state and city
 * only for that same country; then the network location fills what is still empty (its country only
 * when none was chosen, its state and city only when it names the chosen country).
 */
export async function prefillLocation(
  queryCountry: string | null,
  savedRaw: string,
  askGeo: () => Promise<GeoIpReply | null>,
): Promise<PlaceChoice> {
  const saved = parseCivicLocation(savedRaw);
  const savedCountry = normaliseCountryCode(saved?.country);
  const place: PlaceChoice = { country: normaliseCountryCode(queryCountry) || savedCountry, state: "", city: "" };
  if (saved && place.country && savedCountry === place.country) {
    place.state = saved.state;
    place.city = saved.city;
  }
  if (!place.country || !place.state || !place.city) {
    const geo = await askGeo().catch(() => null);
    if (geo) {
      const geoCountry = normaliseCountryCode(geo.country);
      if (!place.country) place.country = geoCountry;
      if (geoCountry && geoCountry === place.country) {
        place.state ||= text(geo.state);
        place.city ||= text(geo.city);
      }
    }
  }
  return place;
}

export interface CivicFeedbackReport {
  country: string;
  state?: string;
  city?: string;
  category: string;
  subcategory?: string;
  title: string;
  description: string;
}

/** The request body: a supported country goes as its alpha-3 code, any other as its alpha-2 code. */
export function reportBody(input: {
  country: string;
  stateName: string;
  city: string;
  category: string;
  subcategory: string;
  title: string;
  description: string;
}): CivicFeedbackReport {
  const supported = SUPPORTED_COUNTRIES.find((c) => c.slug.toUpperCase() === input.country);
  return {
    country: supported ? supported.code3 : input.country,
    ...(input.stateName ? { state: input.stateName } : {}),
    ...(input.city ? { city: input.city } : {}),
    category: input.category,
    ...(input.subcategory ? { subcategory: input.subcategory } : {}),
    title: input.title.trim(),
    description: input.description.trim(),
  };
}

export interface FeedbackHistoryEntry {
  id: string;
  category: string;
  subcategory?: string;
  title: string;
  description: string;
  submittedAt: string;
  status: string;
}

export const HISTORY_LIMIT = 100;

export function parseHistory(raw: string): FeedbackHistoryEntry[] {
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value)
      ? value.filter(
          (e): e is FeedbackHistoryEntry => e !== null && typeof e === "object" && typeof e.title === "string",
        )
      : [];
  } catch {
    return [];
  }
}

/** The history with a report just taken at its top, the newest `HISTORY_LIMIT` kept. */
export function withReport(
  history: readonly FeedbackHistoryEntry[],
  category: FeedbackCategory,
  report: CivicFeedbackReport,
  now: Date,
): FeedbackHistoryEntry[] {
  const entry: FeedbackHistoryEntry = {
    id: String(now.getTime()),
    category: category.label,
    ...(report.subcategory ? { subcategory: report.subcategory } : {}),
    title: report.title,
    description: report.description,
    submittedAt: now.toISOString(),
    status: "submitted",
  };
  return [entry, ...history].slice(0, HISTORY_LIMIT);
}
