// What the Insights page works out of the service's records, and the fixed English of its feed.
import { getLocale } from "../../lib/i18n.tsx";

export interface Insight {
  id: string;
  category: string;
  priority: string;
  read?: boolean;
  generatedAt: string | number;
  title: string;
  body: string;
  action?: string;
}

export interface Recommendation {
  id: string;
  type: string;
  confidence: number;
  title: string;
  description: string;
  reasoning?: string;
}

export interface SkillGap {
  id: string;
  skillName: string;
  priority: string;
  currentLevel: string;
  targetLevel: string;
  estimatedTime: string;
  learningPath?: string[];
}

export interface ActivityEvent {
  id: string;
  event_type: string;
  created_at: string;
}

export interface EventStats {
  conversations?: number;
  tools_used?: number;
}

export interface InsightCounts {
  total: number;
  unread: number;
  byCategory: Record<string, number>;
  byPriority: Record<string, number>;
}

export const SKILL_LEVELS: Readonly<Record<string, number>> = {
  none: 0,
  beginner: 1,
  intermediate: 2,
  advanced: 3,
  expert: 4,
};

export const EVENT_LABELS: Readonly<Record<string, { label: string; icon: string }>> = {
  conversation_started: { label: "Started a conversation", icon: "💬" },
  conversation_completed: { label: "Finished a conversation", icon: "💬" },
  message_sent: { label: "Sent a message to Orva", icon: "💬" },
  chat_started: { label: "Started a conversation", icon: "💬" },
  chat_message: { label: "Sent a message to Orva", icon: "💬" },
  document_created: { label: "Created a document", icon: "📄" },
  document_generated: { label: "Generated a document", icon: "📄" },
  document_shared: { label: "Shared a document", icon: "📤" },
  mission_joined: { label: "Joined a mission", icon: "🎯" },
  mission_completed: { label: "Completed a mission", icon: "🏁" },
  mission_created: { label: "Created a mission", icon: "🎯" },
  tool_used: { label: "Used an AI tool", icon: "🔧" },
  web_search: { label: "Searched the web with Orva", icon: "🔍" },
  calendar_checked: { label: "Checked your calendar", icon: "📅" },
  email_sent: { label: "Sent an email via Orva", icon: "✉️" },
  reminder_set: { label: "Set a reminder", icon: "⏰" },
  clipboard_read: { label: "Read clipboard content", icon: "📋" },
  profile_updated: { label: "Updated your profile", icon: "👤" },
  onboarding_completed: { label: "Completed onboarding", icon: "✅" },
  memory_saved: { label: "Saved something to memory", icon: "🧠" },
  memory_recalled: { label: "Recalled a memory", icon: "🧠" },
  integration_connected: { label: "Connected an integration", icon: "🔗" },
  integration_used: { label: "Used a connected integration", icon: "🔗" },
};

export function countInsights(insights: readonly Insight[]): InsightCounts {
  const counts: InsightCounts = { total: insights.length, unread: 0, byCategory: {}, byPriority: {} };
  for (const insight of insights) {
    if (insight.read !== true) counts.unread += 1;
    counts.byCategory[insight.category] = (counts.byCategory[insight.category] ?? 0) + 1;
    counts.byPriority[insight.priority] = (counts.byPriority[insight.priority] ?? 0) + 1;
  }
  return counts;
}

/** Categories by count, highest first; equal counts keep the order they first came in. */
export function categoriesByCount(counts: InsightCounts): Array<[string, number]> {
  return Object.entries(counts.byCategory).sort((a, b) => b[1] - a[1]);
}

export function describeEvent(event: Pick<ActivityEvent, "event_type">): { label: string; icon: string } {
  const known = Object.hasOwn(EVENT_LABELS, event.event_type) ? EVENT_LABELS[event.event_type] : undefined;
  if (known) return known;
  const label = event.event_type
    .split("_")
    .map((word) => (word ? word[0]!.toUpperCase() + word.slice(1) : word))
    .join(" ");
  return { label, icon: "✦" };
}

export function relativeAge(date: string | number | Date, now = Date.now()): string {
  const minutes = Math.floor((now - new Date(date).getTime()) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

const localDay = (date: Date) => `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;

export function formatDayLabel(date: string | number | Date, now = Date.now()): string {
  const day = new Date(date);
  const today = new Date(now);
  if (localDay(day) === localDay(today)) return "Today";
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (localDay(day) === localDay(yesterday)) return "Yesterday";
  return day.toLocaleDateString(getLocale(), { month: "short", day: "numeric" });
}

export function groupEventsByDay(
  events: readonly ActivityEvent[],
  now = Date.now(),
): Array<{ dayLabel: string; events: ActivityEvent[] }> {
  const groups = new Map<string, { dayLabel: string; events: ActivityEvent[] }>();
  for (const event of events) {
    const key = localDay(new Date(event.created_at));
    const group = groups.get(key);
    if (group) group.events.push(event);
    else groups.set(key, { dayLabel: formatDayLabel(event.created_at, now), events: [event] });
  }
  return [...groups.values()];
}

/** The width of a skill gap's bar in percent. */
export function skillProgress(gap: Pick<SkillGap, "currentLevel" | "targetLevel">): number {
  const current = Object.hasOwn(SKILL_LEVELS, gap.currentLevel) ? SKILL_LEVELS[gap.currentLevel]! : 0;
  const target = Object.hasOwn(SKILL_LEVELS, gap.targetLevel) ? SKILL_LEVELS[gap.targetLevel]! : 4;
  return target === 0 ? 100 : Math.round((current / target) * 100);
}

/** A list received from the service, keeping the read mark of every insight this device has read. */
export function keepReadMarks(received: readonly Insight[], shown: readonly Insight[]): Insight[] {
  const read = new Set(shown.filter((i) => i.read === true).map((i) => i.id));
  return received.map((insight) =>
    read.has(insight.id) && insight.read !== true ? { ...insight, read: true } : insight,
  );
}
