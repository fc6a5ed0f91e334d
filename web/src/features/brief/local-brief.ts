// The day's brief built on this computer from the desktop's calendar, reminders, mail and
// battery. Its texts are fixed English.
import { invokeNative } from "../../lib/bridge.ts";

export type HighlightType = "calendar" | "reminder" | "mission" | "health" | "news";

export interface BriefHighlight {
  type: HighlightType | string;
  title: string;
  body: string;
  urgent?: boolean;
}

export interface DailyBrief {
  date: string;
  greeting: string;
  summary: string;
  highlights: BriefHighlight[];
  weatherLine?: string;
}

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const LIST_WAIT_MS = 4000;
const BATTERY_WAIT_MS = 2000;
const CALENDAR_CARDS = 4;
const REMINDER_CARDS = 3;
const LOW_BATTERY = 20;

/** The promise's value, or `fallback` once `ms` pass first; a late value is ignored. */
export function withTimeout<T>(promise: Promise<T>, ms: number, fallback: T): Promise<T> {
  return Promise.race([promise, new Promise<T>((resolve) => setTimeout(() => resolve(fallback), ms))]);
}

export function timeOfDayGreeting(): string {
  const hour = new Date().getHours();
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

/** Today as the UTC calendar date, YYYY-MM-DD. */
export function utcToday(): string {
  return new Date().toISOString().slice(0, 10);
}

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? "s" : ""}`;
const nonEmpty = (value: unknown): value is string => typeof value === "string" && value !== "";
const field = (item: unknown, name: string): unknown =>
  typeof item === "object" && item !== null ? (item as Record<string, unknown>)[name] : undefined;

function parseList(text: string): unknown[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error("not a list");
  return parsed;
}

function batteryLine(text: string): string | undefined {
  if (!text) return undefined;
  try {
    const status: unknown = JSON.parse(text);
    const percent = field(status, "percent");
    const charging = field(status, "charging");
    if (typeof percent === "number" && percent < LOW_BATTERY && (charging === false || charging === undefined)) {
      return `Battery at ${percent}% — consider plugging in.`;
    }
  } catch {
    // an unreadable battery text gives no line
  }
  return undefined;
}

function asText(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

/** Rejects when a list the desktop gave does not parse. */
export async function buildLocalBrief(invoke: Invoke = invokeNative): Promise<DailyBrief> {
  const ask = (cmd: string, args: Record<string, unknown> | undefined, failed: string, ms: number) =>
    withTimeout(
      invoke(cmd, args).then(
        (answer) => asText(answer, failed),
        () => failed,
      ),
      ms,
      failed,
    );
  const [calendarText, remindersText, mailText, batteryText] = await Promise.all([
    ask("get_calendar_events", { days: 1 }, "[]", LIST_WAIT_MS),
    ask("get_reminders", undefined, "[]", LIST_WAIT_MS),
    ask("read_email", { count: 10 }, "[]", LIST_WAIT_MS),
    ask("get_battery_status", undefined, "", BATTERY_WAIT_MS),
  ]);
  const calendar = parseList(calendarText);
  const reminders = parseList(remindersText);
  const mail = parseList(mailText);

  const highlights: BriefHighlight[] = [];
  for (const item of calendar.slice(0, CALENDAR_CARDS)) {
    const title = field(item, "title");
    if (nonEmpty(title)) highlights.push({ type: "calendar", title, body: asText(field(item, "start"), "") });
  }
  for (const item of reminders.slice(0, REMINDER_CARDS)) {
    const title = field(item, "title");
    if (!nonEmpty(title)) continue;
    const due = field(item, "due");
    const body = nonEmpty(due) ? `Due: ${due}` : asText(field(item, "list"), "");
    highlights.push({ type: "reminder", title, body, urgent: nonEmpty(due) });
  }
  if (mail.length > 0) {
    const subject = field(mail[0], "subject");
    const body = nonEmpty(subject) ? `Latest: ${subject} — ${asText(field(mail[0], "from"), "")}` : "";
    highlights.push({ type: "reminder", title: plural(mail.length, "unread email"), body });
  }

  const parts = [
    [calendar.length, "calendar event"],
    [reminders.length, "reminder"],
    [mail.length, "unread email"],
  ] as const;
  const said = parts.filter(([n]) => n > 0).map(([n, word]) => plural(n, word));
  const summary =
    said.length === 0
      ? "Your schedule looks clear. A good day to focus on something that matters."
      : `You have ${said.join(", ")} today.`;

  const brief: DailyBrief = { date: utcToday(), greeting: timeOfDayGreeting(), summary, highlights };
  const weatherLine = batteryLine(batteryText);
  if (weatherLine) brief.weatherLine = weatherLine;
  return brief;
}
