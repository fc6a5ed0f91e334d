// Spaced repetition in the SM-2 form: when a card comes back after a recall grade of 0 to 5.
import { randomUuid } from "../../lib/random-uuid.ts";
import type { Deck, ReviewState, StudyCard } from "./grading.ts";

export const DAY_MS = 86_400_000;

export function newReview(now: number): ReviewState {
  return { ef: 2.5, reps: 0, intervalDays: 0, dueAtMs: now };
}

export function scheduleReview(review: ReviewState, grade: number, now: number): ReviewState {
  const q = Math.min(5, Math.max(0, Math.floor(grade + 0.5)));
  const ef = Math.max(1.3, review.ef + (0.1 - (5 - q) * (0.08 + (5 - q) * 0.02)));
  if (q < 3) return { ef, reps: 0, intervalDays: 1, dueAtMs: now + DAY_MS };
  const reps = review.reps + 1;
  const intervalDays = reps === 1 ? 1 : reps === 2 ? 6 : Math.floor(review.intervalDays * ef + 0.5);
  return { ef, reps, intervalDays, dueAtMs: now + intervalDays * DAY_MS };
}

export const isDue = (review: ReviewState, now: number) => now >= review.dueAtMs;

export function dueCards(cards: readonly StudyCard[], now: number): StudyCard[] {
  return cards.filter((c) => isDue(c.review, now)).sort((a, b) => a.review.dueAtMs - b.review.dueAtMs);
}

export interface DeckStats {
  total: number;
  fresh: number;
  due: number;
  learned: number;
  nextDueAtMs: number | null;
}

export function deckStats(deck: Deck, now: number): DeckStats {
  const cards = deck.cards;
  const later = cards.filter((c) => !isDue(c.review, now)).map((c) => c.review.dueAtMs);
  return {
    total: cards.length,
    fresh: cards.filter((c) => c.review.reps === 0 && c.review.intervalDays === 0).length,
    due: cards.length - later.length,
    learned: cards.filter((c) => c.review.reps >= 1).length,
    nextDueAtMs: later.length > 0 ? Math.min(...later) : null,
  };
}

export function isDeckMastered(deck: Deck, now: number): boolean {
  const s = deckStats(deck, now);
  return s.total > 0 && s.learned === s.total;
}

export function deckMasteryShare(deck: Deck, now: number): number {
  const s = deckStats(deck, now);
  return s.total === 0 ? 0 : s.learned / s.total;
}

export type DueIn =
  { key: "timeNow" } | { key: "timeInMin" | "timeInHour" | "timeInDay"; n: number } | { key: "timeTomorrow" };

/** How far off a due time is, as the text key and its number. */
export function dueIn(due: number, now: number): DueIn {
  const d = due - now;
  if (d <= 0) return { key: "timeNow" };
  const m = Math.round(d / 60_000);
  if (m < 60) return { key: "timeInMin", n: Math.max(1, m) };
  const h = Math.round(m / 60);
  if (h < 24) return { key: "timeInHour", n: h };
  const days = Math.round(h / 24);
  return days === 1 ? { key: "timeTomorrow" } : { key: "timeInDay", n: days };
}

const ENGLISH_DUE: Record<DueIn["key"], string> = {
  timeNow: "now",
  timeInMin: "in {n}m",
  timeInHour: "in {n}h",
  timeInDay: "in {n}d",
  timeTomorrow: "tomorrow",
};

export function formatDueIn(
  due: number,
  now: number,
  text = (key: string) => ENGLISH_DUE[key as DueIn["key"]],
): string {
  const at = dueIn(due, now);
  return text(at.key).replace("{n}", "n" in at ? String(at.n) : "");
}

export function makeId(prefix: string): string {
  try {
    return `${prefix}-${randomUuid()}`;
  } catch {
    return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  }
}
