// The mood journal: one JSON list in the local store's metadata, newest first,
// and what the page works out of it. Days are local calendar days.
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";

export interface MoodEntry {
  ts: number;
  mood: number;
  note?: string;
  tags?: string[];
}

export interface MoodStats {
  total: number;
  averageMood: number;
  streak: number;
  bestDay: DayMean | null;
  worstDay: DayMean | null;
}

export interface DayMean {
  day: number;
  mean: number;
  count: number;
}

const ENTRIES_KEY = "wellbeing_entries";
const RECENT_DAYS = 14;
const PROMPT_DAY_MS = 86_400_000;

export const REFLECTION_PROMPTS: readonly string[] = [
  "What's one small thing that went well today?",
  "Name something you're grateful for right now.",
  "What's taking up the most space in your mind?",
  "Where did you feel most at ease today?",
  "What drained your energy, and what restored it?",
  "What would make tomorrow 1% better?",
  "Who or what are you looking forward to?",
  "What's a feeling you've been avoiding?",
  "What did you learn about yourself this week?",
  "If you could let one worry go, what would it be?",
  "What does your body need from you right now?",
  "What's a win — however tiny — worth noting?",
  "When did you last feel proud of yourself?",
  "What's one boundary you want to honor?",
  "What would you tell a friend in your situation?",
];

/** Local midnight of the day `ts` falls on. */
export function startOfDay(ts: number): number {
  const d = new Date(ts);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/**
 * Local midnight `days` calendar days before the day of `ts`. Stepping by the calendar, not by
 * 24 hours, keeps a 23- or 25-hour day around a clock change one day.
 */
export function daysBefore(ts: number, days: number): number {
  const d = new Date(ts);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - days).getTime();
}

function normalise(raw: unknown): MoodEntry | null {
  if (typeof raw !== "object" || raw === null) return null;
  const { ts, mood, note, tags } = raw as Record<string, unknown>;
  if (typeof ts !== "number" || !Number.isFinite(ts)) return null;
  if (typeof mood !== "number" || !Number.isFinite(mood)) return null;
  const entry: MoodEntry = { ts, mood: Math.min(5, Math.max(1, Math.round(mood))) };
  if (typeof note === "string" && note.trim() !== "") entry.note = note.trim();
  if (Array.isArray(tags)) {
    const kept = tags
      .filter((tag): tag is string => typeof tag === "string" && tag.trim() !== "")
      .map((tag) => tag.trim());
    if (kept.length > 0) entry.tags = kept;
  }
  return entry;
}

const newestFirst = (entries: MoodEntry[]) => [...entries].sort((a, b) => b.ts - a.ts);

export async function loadMoodEntries(): Promise<MoodEntry[]> {
  try {
    const stored = await getMetadata(ENTRIES_KEY);
    if (!stored) return [];
    const parsed: unknown = JSON.parse(stored);
    if (!Array.isArray(parsed)) return [];
    return newestFirst(parsed.map(normalise).filter((e): e is MoodEntry => e !== null));
  } catch {
    return [];
  }
}

/** The journal with `entry` added, stored whole; rejects when the write fails. */
export async function addMoodEntry(entries: MoodEntry[], entry: MoodEntry): Promise<MoodEntry[]> {
  const next = newestFirst([entry, ...entries]);
  await setMetadata(ENTRIES_KEY, JSON.stringify(next));
  return next;
}

export async function clearMoodEntries(): Promise<MoodEntry[]> {
  await setMetadata(ENTRIES_KEY, "[]");
  return [];
}

/** The moods of the `count` newest entries, oldest first. */
export function moodSeries(entries: MoodEntry[], count: number): number[] {
  return newestFirst(entries)
    .slice(0, count)
    .map((e) => e.mood)
    .reverse();
}

/** The mean mood of each day of the last fortnight that has entries, newest day first. */
export function dailyAverages(entries: MoodEntry[], now: number): DayMean[] {
  const earliest = daysBefore(now, RECENT_DAYS - 1);
  const days = new Map<number, { sum: number; count: number }>();
  for (const entry of entries) {
    const day = startOfDay(entry.ts);
    if (day < earliest) continue;
    const held = days.get(day) ?? { sum: 0, count: 0 };
    held.sum += entry.mood;
    held.count += 1;
    days.set(day, held);
  }
  return [...days.entries()]
    .map(([day, { sum, count }]) => ({ day, mean: sum / count, count }))
    .sort((a, b) => b.day - a.day);
}

export function moodStats(entries: MoodEntry[], now: number): MoodStats {
  if (entries.length === 0) return { total: 0, averageMood: 0, streak: 0, bestDay: null, worstDay: null };
  const averageMood = entries.reduce((sum, e) => sum + e.mood, 0) / entries.length;
  let bestDay: DayMean | null = null;
  let worstDay: DayMean | null = null;
  // Newest first, and only a strictly better value replaces a pick: ties go to the recent day.
  for (const day of dailyAverages(entries, now)) {
    if (bestDay === null || day.mean > bestDay.mean) bestDay = day;
    if (worstDay === null || day.mean < worstDay.mean) worstDay = day;
  }
  if (bestDay !== null && worstDay !== null && bestDay.day === worstDay.day) worstDay = null;

  const logged = new Set(entries.map((e) => startOfDay(e.ts)));
  const today = startOfDay(now);
  let day = logged.has(today) ? today : daysBefore(today, 1);
  let streak = 0;
  while (logged.has(day)) {
    streak += 1;
    day = daysBefore(day, 1);
  }
  return { total: entries.length, averageMood, streak, bestDay, worstDay };
}

export function reflectionPromptFor(now: number, offset: number): string {
  const dayNumber = Math.floor(startOfDay(now) / PROMPT_DAY_MS);
  const n = REFLECTION_PROMPTS.length;
  return REFLECTION_PROMPTS[(((dayNumber + offset) % n) + n) % n]!;
}

/** The tags typed as one text: split at commas, trimmed, empty parts dropped. */
export function parseTags(text: string): string[] {
  return text
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

export type RelativeTime = { key: "timeNow" } | { key: "timeMinsAgo" | "timeHoursAgo" | "timeDaysAgo"; n: number };

export function relativeTime(ts: number, now: number): RelativeTime {
  const minutes = Math.floor((now - ts) / 60_000);
  if (minutes < 1) return { key: "timeNow" };
  if (minutes < 60) return { key: "timeMinsAgo", n: minutes };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { key: "timeHoursAgo", n: hours };
  return { key: "timeDaysAgo", n: Math.floor(hours / 24) };
}
