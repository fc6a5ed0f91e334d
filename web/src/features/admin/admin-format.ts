// The console's display forms and the few figures it derives itself; every count comes from the service.

const seconds = (from: Date | string, to: Date | string) =>
  Math.max(0, Math.floor((new Date(to).getTime() - new Date(from).getTime()) / 1000));

export function timeAgo(date: Date | string, now: Date = new Date()): string {
  const s = seconds(date, now);
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86_400)}d ago`;
}

export function formatDuration(start: Date | string, end: Date | string): string {
  const s = seconds(start, end);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

const PROPERTIES_SHOWN = 60;

/** An event's properties as JSON text, cut to what a table cell shows. */
export function propertiesText(properties: Record<string, unknown> | undefined): string {
  const text = JSON.stringify(properties ?? {});
  return text.length > PROPERTIES_SHOWN ? `${text.slice(0, PROPERTIES_SHOWN)}...` : text;
}

export const shortId = (id: string | number) => String(id).slice(0, 8);

export function eventColor(name: string): string {
  if (name === "message_sent") return "text-emerald-400";
  if (name === "chat_started") return "text-blue-400";
  return "text-zinc-400";
}

export type TrendTone = "up" | "down" | "flat" | "new" | "none";

/** The change from `prev` to `current`: its tone and, for a change, the whole percent. */
export function trendOf(current: number, prev: number | null | undefined): { tone: TrendTone; percent: number } | null {
  if (prev === null || prev === undefined) return null;
  if (current === 0 && prev === 0) return { tone: "none", percent: 0 };
  if (prev === 0) return { tone: "new", percent: 0 };
  const change = ((current - prev) / prev) * 100;
  const percent = Math.round(Math.abs(change));
  return { tone: change > 0 ? "up" : change < 0 ? "down" : "flat", percent };
}

/** Whole percent of `part` in `whole`; 0 when there is no whole. */
export const shareOf = (part: number, whole: number) => (whole > 0 ? Math.round((part / whole) * 100) : 0);

const oneDecimal = (value: number) => Math.round(value * 10) / 10;

/** Messages per session over the week, or null when there is nothing to divide. */
export function averageTurns(stats: {
  messages_per_session?: number;
  messages_7d?: number;
  sessions_7d?: number;
}): number | null {
  if ((stats.messages_per_session ?? 0) > 0) return oneDecimal(stats.messages_per_session!);
  if ((stats.sessions_7d ?? 0) > 0) return oneDecimal((stats.messages_7d ?? 0) / stats.sessions_7d!);
  return null;
}

export interface AbVariantStat {
  experiment: string;
  variant: string;
  impressions: number;
  clicks: number;
  ctr: number;
}

export interface AbExperiment {
  name: string;
  variants: Array<AbVariantStat & { leading: boolean }>;
  /** The leader's lead over the runner-up in percentage points; 0 without a single leader. */
  margin: number;
}

/** Rows grouped by experiment in the order first seen, each variant marked when it leads. */
export function abExperiments(rows: readonly AbVariantStat[]): AbExperiment[] {
  const groups = new Map<string, AbVariantStat[]>();
  for (const row of rows) {
    const group = groups.get(row.experiment);
    if (group) group.push(row);
    else groups.set(row.experiment, [row]);
  }
  return [...groups].map(([name, variants]) => {
    const ranked = variants.map((v) => v.ctr).sort((a, b) => b - a);
    const best = ranked[0] ?? 0;
    const contested = variants.length > 1 && best > 0;
    return {
      name,
      variants: variants.map((v) => ({ ...v, leading: contested && v.ctr === best })),
      margin: contested ? best - ranked[1]! : 0,
    };
  });
}

export interface ModelUse {
  provider: string;
  model: string;
  count: number;
}

/** Each provider with the sum of its models' calls, largest first. */
export function providerTotals(models: readonly ModelUse[]): Array<{ provider: string; count: number }> {
  const totals = new Map<string, number>();
  for (const m of models) totals.set(m.provider, (totals.get(m.provider) ?? 0) + m.count);
  return [...totals].map(([provider, count]) => ({ provider, count })).sort((a, b) => b.count - a.count);
}

const PROVIDER_BARS: Record<string, string> = {
  anthropic: "bg-violet-500",
  google: "bg-blue-500",
  openrouter: "bg-orange-500",
};
export const providerBar = (provider: string) => PROVIDER_BARS[provider] ?? "bg-zinc-500";

// Drawings, user-made ones included, are only ever shown as images: an image runs no script
// and reaches nothing of the page, whatever the drawing holds.
export const svgAddress = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
