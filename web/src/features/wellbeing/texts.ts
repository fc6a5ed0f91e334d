// The page's own English texts: shown for any key the message tables do not hold.
import { useTranslationsWithFallback } from "../../lib/i18n.tsx";

export const WELLBEING_FALLBACK_TEXTS = {
  title: "Wellbeing",
  subtitle: "Journal a moment and rate your mood. Watch it move over time as a living wave.",
  promptLabel: "Reflection",
  promptCta: "Journal this",
  moodLabel: "How do you feel right now?",
  noteLabel: "Note (optional)",
  notePlaceholder: "What's on your mind?",
  tagsLabel: "Tags (optional)",
  tagsPlaceholder: "e.g. work, sleep, family",
  addEntry: "Add entry",
  saved: "Saved.",
  trendTitle: "Mood over time",
  trendHint: "Your last {n} entries, felt as a wave.",
  trendEmpty: "Log a few moods to see your wave take shape.",
  statAverage: "Average mood",
  statStreak: "Day streak",
  statTotal: "Entries",
  statBest: "Best recent day",
  statWorst: "Hardest recent day",
  streakUnit: "{n}d",
  noData: "—",
  historyTitle: "Recent entries",
  historyEmpty: "No entries yet",
  historyEmptyHint: "Add your first entry above to start your journal.",
  clearAll: "Clear journal",
  confirmClear: "Delete all journal entries? This can't be undone.",
  confirmYes: "Delete",
  confirmNo: "Keep",
  timeNow: "just now",
  timeMinsAgo: "{n}m ago",
  timeHoursAgo: "{n}h ago",
  timeDaysAgo: "{n}d ago",
  today: "Today",
  yesterday: "Yesterday",
  mood1: "Awful",
  mood2: "Low",
  mood3: "Okay",
  mood4: "Good",
  mood5: "Great",
} as const;

export type WellbeingTextKey = keyof typeof WELLBEING_FALLBACK_TEXTS;

export const MOOD_FACES = ["😣", "🙁", "😐", "🙂", "😄"] as const;

export function useWellbeingText() {
  return useTranslationsWithFallback("wellbeing", WELLBEING_FALLBACK_TEXTS);
}
