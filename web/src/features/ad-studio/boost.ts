// The boost form's choices, its checks, and the request that turns a Facebook post into a paid ad.
import type { AdInterest, BoostRequest } from "./studio-api.ts";

export const GOALS = [
  { value: "engagement", label: "Engagement" },
  { value: "interactions", label: "Interactions" },
  { value: "awareness_views", label: "Video views" },
  { value: "awareness_audience", label: "Awareness / reach" },
];

export const GENDERS = [
  { value: "all", label: "All" },
  { value: "female", label: "Women" },
  { value: "male", label: "Men" },
];

export interface Country {
  code: string;
  name: string;
  launch: boolean;
}

const LAUNCH: [string, string][] = [
  ["US", "United States"],
  ["JM", "Jamaica"],
  ["TT", "Trinidad & Tobago"],
  ["BB", "Barbados"],
  ["GY", "Guyana"],
  ["AG", "Antigua & Barbuda"],
  ["GD", "Grenada"],
  ["LC", "St. Lucia"],
  ["VC", "St. Vincent & the Grenadines"],
];
const OTHERS: [string, string][] = [
  ["GB", "United Kingdom"],
  ["CA", "Canada"],
  ["AU", "Australia"],
  ["IE", "Ireland"],
  ["NZ", "New Zealand"],
  ["DE", "Germany"],
  ["FR", "France"],
  ["NL", "Netherlands"],
  ["SE", "Sweden"],
  ["DK", "Denmark"],
  ["NO", "Norway"],
  ["CH", "Switzerland"],
  ["SG", "Singapore"],
  ["JP", "Japan"],
  ["IN", "India"],
];

export const COUNTRIES: readonly Country[] = [
  ...LAUNCH.map(([code, name]) => ({ code, name, launch: true })),
  ...OTHERS.map(([code, name]) => ({ code, name, launch: false })),
];

/** The ages Meta accepts for targeting. */
export const MIN_AGE = 13;
export const MAX_AGE = 65;

export interface BoostForm {
  budget: number;
  goal: string;
  countries: string[];
  gender: string;
  minAge: number;
  maxAge: number;
  interests: AdInterest[];
  active: boolean;
}

export const initialBoostForm = (): BoostForm => ({
  budget: 5,
  goal: "engagement",
  countries: COUNTRIES.filter((c) => c.launch).map((c) => c.code),
  gender: "all",
  minAge: 18,
  maxAge: 65,
  interests: [],
  active: false,
});

export type BoostRefusal = "budget" | "ages" | "countries";

/** Why the form cannot be sent, or null: nothing out of range reaches the ad service. */
export function boostRefusal(form: BoostForm): BoostRefusal | null {
  if (!Number.isFinite(form.budget) || form.budget <= 0) return "budget";
  const ageOk = (a: number) => Number.isInteger(a) && a >= MIN_AGE && a <= MAX_AGE;
  if (!ageOk(form.minAge) || !ageOk(form.maxAge) || form.minAge > form.maxAge) return "ages";
  if (form.countries.length === 0) return "countries";
  return null;
}

export function buildBoostRequest(
  post: { variantId: string; title: string; fbPostId: string },
  accountId: string,
  form: BoostForm,
): BoostRequest {
  return {
    variantId: post.variantId,
    fbPostId: post.fbPostId,
    accountId,
    adName: post.title.slice(0, 60),
    budget: form.budget,
    goal: form.goal,
    countries: [...form.countries],
    gender: form.gender,
    minAge: form.minAge,
    maxAge: form.maxAge,
    interests: form.interests.map((i) => i.id),
    status: form.active ? "active" : "paused",
  };
}

/** Audience sizes: millions with one decimal, thousands rounded, smaller numbers as they are. */
export function formatAudience(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1).replace(/\.0$/, "")}M`;
  if (n >= 1_000) return `${Math.round(n / 1_000)}k`;
  return String(n);
}

/** The reason a reply of the ad service gives for a failure, when it gives one. */
export function replyReason(data: unknown): string | undefined {
  const d = data as { ayrshare?: { message?: unknown }; error?: unknown; message?: unknown } | null | undefined;
  for (const candidate of [d?.ayrshare?.message, d?.error, d?.message]) {
    if (typeof candidate === "string" && candidate !== "") return candidate;
  }
  return undefined;
}
