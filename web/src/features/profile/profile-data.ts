// What the profile page keeps in the metadata table, how each list is read and
// written, and what it derives from the facts the conversations gathered.
import type { MetadataAccess } from "../../lib/token-store.ts";

export type Proficiency = "beginner" | "intermediate" | "advanced" | "expert";
export const PROFICIENCIES: readonly Proficiency[] = ["beginner", "intermediate", "advanced", "expert"];
export const HEALTH_GOAL_CATEGORIES = ["fitness", "mental", "nutrition", "sleep", "other"] as const;

export interface ProfileIdentity {
  name: string;
  bio: string;
  location: string;
}

// Entries may carry members another writer put there (the health page, other
// devices): they are kept as they came and written back untouched.
type Extra = Record<string, unknown>;
export interface EducationEntry extends Extra {
  id: string;
  institution: string;
  degree: string;
  field: string;
  gpa: string;
  graduationYear: string;
}
export interface SkillEntry extends Extra {
  id: string;
  name: string;
  proficiency: string;
  years: string;
  category?: string;
}
export interface HealthGoal extends Extra {
  id: string;
  category: string;
  description: string;
  target: string;
  timeline: string;
}
export interface CareerGoal extends Extra {
  id: string;
  title: string;
  description: string;
  targetRole: string;
  timeline: string;
  company: string;
  isCurrent: boolean;
}
export type ProfileFacts = Record<string, unknown>;

export interface ProfileLists {
  education: EducationEntry[];
  skills: SkillEntry[];
  healthGoals: HealthGoal[];
  careerGoals: CareerGoal[];
}
export type ListName = keyof ProfileLists;

export const LIST_KEYS: Readonly<Record<ListName, string>> = {
  education: "profile_education",
  skills: "profile_skills",
  healthGoals: "profile_health_goals",
  careerGoals: "profile_career_goals",
};
const LIST_NAMES = Object.keys(LIST_KEYS) as ListName[];

export interface StoredProfile {
  lists: ProfileLists;
  /** Lists whose stored value could not be read: never written over. */
  unloaded: ReadonlySet<ListName>;
  facts: ProfileFacts;
  dismissed: string[];
}

export const EMPTY_IDENTITY: ProfileIdentity = { name: "", bio: "", location: "" };

/** A missing member shows and compares as the empty text. */
export const text = (value: unknown): string => (typeof value === "string" ? value : "");

function parseArray(raw: string): unknown[] | null {
  if (raw === "") return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

const parseEntries = (raw: string) => parseArray(raw)?.filter((e) => e !== null && typeof e === "object") ?? null;
const parseNames = (raw: string) => (parseArray(raw) ?? []).filter((v): v is string => typeof v === "string");

function parseObject(raw: string): Record<string, unknown> | null {
  if (raw === "") return {};
  try {
    const value: unknown = JSON.parse(raw);
    return value !== null && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export async function loadIdentity(store: MetadataAccess): Promise<ProfileIdentity> {
  const value = parseObject(await store.getMetadata("profile_identity")) ?? {};
  return { name: text(value.name), bio: text(value.bio), location: text(value.location) };
}

/** Every list on its own: a value that does not parse leaves that list empty and unloaded, the others as stored. */
export async function loadStoredProfile(store: MetadataAccess): Promise<StoredProfile> {
  const read = (key: string) =>
    store.getMetadata(key).then(
      (v) => ({ ok: true as const, v }),
      () => ({ ok: false as const, v: "" }),
    );
  const [lists, facts, dismissed] = await Promise.all([
    Promise.all(LIST_NAMES.map((name) => read(LIST_KEYS[name]))),
    read("profile"),
    read("profile_dismissed_suggestions"),
  ]);
  const unloaded = new Set<ListName>();
  const loaded = {} as Record<ListName, unknown[]>;
  LIST_NAMES.forEach((name, i) => {
    const answer = lists[i]!;
    const parsed = answer.ok ? parseEntries(answer.v) : null;
    if (parsed === null) unloaded.add(name);
    loaded[name] = parsed ?? [];
  });
  return {
    lists: loaded as unknown as ProfileLists,
    unloaded,
    facts: parseObject(facts.v) ?? {},
    dismissed: parseNames(dismissed.v),
  };
}

/** Writes every list that was loaded; rejects when any write fails. */
export async function saveLists(
  store: MetadataAccess,
  lists: ProfileLists,
  unloaded: ReadonlySet<ListName>,
): Promise<void> {
  await Promise.all(
    LIST_NAMES.filter((name) => !unloaded.has(name)).map((name) =>
      store.setMetadata(LIST_KEYS[name], JSON.stringify(lists[name])),
    ),
  );
}

/** Base-36 digits of a random fraction, then the time in milliseconds in base 36. */
export function newEntryId(): string {
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}

export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return words[0]!.slice(0, 2).toUpperCase();
  return (words[0]![0]! + words[words.length - 1]![0]!).toUpperCase();
}

export function titleCase(value: string): string {
  return value
    .trim()
    .replace(/\s+/g, " ")
    .replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

export type SuggestionSection = "identity" | "skill" | "career" | "health";
export interface ProfileSuggestion {
  id: string;
  section: SuggestionSection;
  /** The message key of its label. */
  label: string;
  value: string;
}

function factOf(facts: ProfileFacts, keys: readonly string[]): string {
  for (const key of keys) {
    const value = facts[key];
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  return "";
}

const same = (a: unknown, b: string) => text(a).toLowerCase() === b.toLowerCase();

export function buildSuggestions(
  facts: ProfileFacts,
  identity: ProfileIdentity,
  lists: ProfileLists,
  dismissed: ReadonlySet<string>,
): ProfileSuggestion[] {
  const out: ProfileSuggestion[] = [];
  const name = factOf(facts, ["name", "full_name", "first_name"]);
  if (name && !identity.name) out.push({ id: "identity:name", section: "identity", label: "suggestName", value: name });
  const location = factOf(facts, ["city", "location", "city_state", "home_city", "home_location"]);
  if (location && !identity.location) {
    out.push({ id: "identity:location", section: "identity", label: "suggestLocation", value: location });
  }
  const bio = factOf(facts, ["bio", "about", "summary"]);
  if (bio && !identity.bio) out.push({ id: "identity:bio", section: "identity", label: "suggestBio", value: bio });
  const skills = factOf(facts, ["skills", "skill", "expertise", "technical_skills"])
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean)
    .slice(0, 6);
  for (const skill of skills) {
    if (lists.skills.some((entry) => same(entry.name, skill))) continue;
    out.push({
      id: `skill:${skill.toLowerCase().replace(/\s+/g, "_")}`,
      section: "skill",
      label: "suggestSkill",
      value: skill,
    });
  }
  const role = factOf(facts, ["occupation", "job_title", "role", "title", "profession", "current_role"]);
  if (role && !lists.careerGoals.some((entry) => same(entry.targetRole, role))) {
    out.push({ id: "career:occupation", section: "career", label: "suggestRole", value: role });
  }
  const goal = factOf(facts, ["health_goal", "fitness_goal", "wellness_goal", "exercise_goal", "diet_goal"]);
  if (goal && !lists.healthGoals.some((entry) => same(entry.description, goal))) {
    out.push({ id: "health:health_goal", section: "health", label: "suggestHealth", value: goal });
  }
  return out.filter((s) => !dismissed.has(s.id));
}

export type ContextNote =
  | { kind: "goal"; goal: string }
  | { kind: "field"; field: string }
  | { kind: "others"; count: number; category: string }
  | { kind: "mentioned" };

/** Up to three reasons this skill matters to the user, from their lists and facts. */
export function skillContextNotes(
  skill: string,
  category: string,
  lists: ProfileLists,
  facts: ProfileFacts,
): ContextNote[] {
  const s = skill.toLowerCase();
  const c = category.toLowerCase();
  const notes: ContextNote[] = [];
  const career = lists.careerGoals.find((g) => {
    const joined = [text(g.title), text(g.description), text(g.targetRole)].join(" ").toLowerCase();
    return joined.includes(s) || joined.includes(c);
  });
  if (career) notes.push({ kind: "goal", goal: text(career.title) });
  const education = lists.education.find((e) => {
    const joined = [text(e.field), text(e.degree)].join(" ").toLowerCase();
    return joined.includes(c) || joined.includes(s);
  });
  if (education) notes.push({ kind: "field", field: text(education.field) || text(education.degree) });
  const others = lists.skills.filter((e) => text(e.category) === category && text(e.name).toLowerCase() !== s).length;
  if (others > 0) notes.push({ kind: "others", count: others, category });
  if (Object.values(facts).some((v) => typeof v === "string" && v.toLowerCase().includes(s))) {
    notes.push({ kind: "mentioned" });
  }
  return notes.slice(0, 3);
}

/** Keeps the custom name once in the store, and offers it to the service every time. */
export async function recordCustomSkill(
  store: MetadataAccess,
  name: string,
  suggest: (name: string) => void,
): Promise<void> {
  try {
    const names = parseNames(await store.getMetadata("custom_skills_submitted"));
    if (!names.includes(name)) await store.setMetadata("custom_skills_submitted", JSON.stringify([...names, name]));
  } catch {
    // the record is a courtesy; the suggestion goes out regardless
  }
  suggest(name);
}
