// The console's widgets, shared by its pages.
import { useEffect, useState, type ReactNode } from "react";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { shareOf, trendOf } from "./admin-format.ts";

export function useGrouped(): (value: number) => string {
  const locale = useLocale();
  const format = new Intl.NumberFormat(locale);
  return (value) => format.format(value);
}

function Shown({ value }: { value: number | string }) {
  const grouped = useGrouped();
  return <>{typeof value === "number" ? grouped(value) : value}</>;
}

export function Trend({ current, prev }: { current: number; prev?: number | null }) {
  const t = useTranslations("adminShared");
  const trend = trendOf(current, prev);
  if (!trend) return null;
  const [text, colour] =
    trend.tone === "none"
      ? ["--", "text-zinc-400"]
      : trend.tone === "new"
        ? [t("trendNew"), "text-emerald-400"]
        : trend.tone === "up"
          ? [`+${trend.percent}%`, "text-emerald-400"]
          : trend.tone === "down"
            ? [t("trendDown", { abs: trend.percent }), "text-red-400"]
            : [t("trendFlat"), "text-zinc-400"];
  return <span className={`text-xs font-medium ${colour}`}>{text}</span>;
}

export function StatCard({
  label,
  value,
  sub,
  trend,
  valueColour = "text-white",
}: {
  label: string;
  value: number | string;
  sub?: string;
  trend?: ReactNode;
  valueColour?: string;
}) {
  return (
    <div className="rounded-xl border border-white/10 bg-zinc-950 p-4">
      <p className="text-[11px] uppercase tracking-wider text-zinc-400">{label}</p>
      <p className={`mt-2 text-2xl font-semibold tabular-nums ${valueColour}`}>
        <Shown value={value} />
      </p>
      <div className="mt-1 flex items-center gap-2">
        {sub && <span className="text-xs text-zinc-400">{sub}</span>}
        {trend}
      </div>
    </div>
  );
}

export function MiniStat({
  label,
  value,
  sub,
  accent = false,
  dim = false,
}: {
  label: string;
  value: number | string;
  sub?: string;
  accent?: boolean;
  dim?: boolean;
}) {
  const colour = accent ? "text-emerald-400" : dim ? "text-zinc-400" : "text-white";
  return (
    <div className="rounded-xl border border-white/10 bg-zinc-950 p-4">
      <p className="text-[11px] uppercase tracking-wider text-zinc-400">{label}</p>
      <p className={`mt-2 text-3xl font-semibold tabular-nums ${colour}`}>
        <Shown value={value} />
      </p>
      {sub && <p className="mt-1 text-xs text-zinc-400">{sub}</p>}
    </div>
  );
}

function Bar({ percent, colour, slow = false }: { percent: number; colour: string; slow?: boolean }) {
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-white/5">
      <div
        className={`h-full rounded-full ${colour} ${slow ? "transition-[width] duration-700 ease-out" : ""}`}
        style={{ width: `${Math.min(percent, 100)}%` }}
      />
    </div>
  );
}

export function EventBar({ name, count, max }: { name: string; count: number; max: number }) {
  return (
    <div className="grid grid-cols-[minmax(0,10rem)_1fr_auto] items-center gap-3 py-1.5">
      <span className="truncate font-mono text-xs text-zinc-300">{name}</span>
      <Bar percent={shareOf(count, max)} colour="bg-emerald-500" />
      <span className="text-xs tabular-nums text-zinc-300">
        <Shown value={count} />
      </span>
    </div>
  );
}

export function ProgressRow({
  label,
  value,
  total,
  accent = "bg-emerald-500",
}: {
  label: string;
  value: number;
  total: number;
  accent?: string;
}) {
  const percent = shareOf(value, total);
  return (
    <div className="py-1.5">
      <div className="mb-1 flex items-baseline justify-between gap-3 text-xs">
        <span className="truncate text-zinc-300">{label}</span>
        <span className="shrink-0 tabular-nums text-zinc-400">
          <Shown value={value} /> · {percent}%
        </span>
      </div>
      <Bar percent={percent} colour={accent} slow />
    </div>
  );
}

export function LoadingRows() {
  return (
    <div className="space-y-2">
      {Array.from({ length: 6 }, (_, i) => (
        <div key={i} className="h-10 animate-pulse rounded-lg bg-white/5" />
      ))}
    </div>
  );
}

export function EmptyMessage({ message }: { message: string }) {
  return (
    <div className="rounded-xl border border-white/10 bg-zinc-950 px-6 py-12 text-center text-sm text-zinc-400">
      {message}
    </div>
  );
}

export function ErrorPanel({ message }: { message: string }) {
  const t = useTranslations("adminShared");
  return (
    <div role="alert" className="rounded-xl border border-red-500/30 bg-red-950/30 px-6 py-8 text-center">
      <p className="text-sm text-red-400">{message}</p>
      <p className="mt-2 text-xs text-zinc-400">{t("errorHint")}</p>
    </div>
  );
}

export function SessionStateBadge({ row }: { row: { chat_started: boolean } }) {
  const t = useTranslations("adminShared");
  return row.chat_started ? (
    <span className="rounded-full bg-blue-500/15 px-2 py-0.5 text-xs text-blue-300">{t("stateChatted")}</span>
  ) : (
    <span className="rounded-full bg-white/5 px-2 py-0.5 text-xs text-zinc-400">{t("stateVisited")}</span>
  );
}

export function RefreshButton() {
  const t = useTranslations("admin");
  const [refreshing, setRefreshing] = useState(false);
  return (
    <button
      type="button"
      disabled={refreshing}
      onClick={() => {
        setRefreshing(true);
        window.location.reload();
      }}
      className="rounded-md px-2 py-1 text-xs text-zinc-300 hover:text-white disabled:text-zinc-400"
    >
      {refreshing ? t("button.refreshing") : t("button.refresh")}
    </button>
  );
}

/** Reloads the whole page every `ms` while shown, which also repeats the access check. */
export function AutoRefresh({ ms = 30_000 }: { ms?: number }) {
  useEffect(() => {
    const timer = setInterval(() => window.location.reload(), ms);
    return () => clearInterval(timer);
  }, [ms]);
  return null;
}

/** A page's title line: the title, what it counts and the refresh button. */
export function PageTitle({ title, note, count }: { title: string; note?: string; count?: number }) {
  return (
    <div className="mb-6 flex flex-wrap items-baseline gap-x-3 gap-y-1">
      <h1 className="text-lg font-medium text-white">{title}</h1>
      {note && <span className="text-xs text-zinc-400">{note}</span>}
      {count !== undefined && (
        <span className="text-3xl font-semibold tabular-nums text-white">
          <Shown value={count} />
        </span>
      )}
      <span className="ms-auto">
        <RefreshButton />
      </span>
    </div>
  );
}

/** A section headed by a small upper-case title and its period in grey. */
export function Section({ title, period, children }: { title?: string; period?: string; children: ReactNode }) {
  return (
    <section className="mb-8">
      <h2 className="mb-3 flex items-baseline gap-2 text-[11px] uppercase tracking-wider">
        {title && <span className="font-medium text-zinc-200">{title}</span>}
        {period && <span className="normal-case tracking-normal text-zinc-400">{period}</span>}
      </h2>
      {children}
    </section>
  );
}

/** A table that scrolls sideways on narrow screens; the scroller can take focus so keys can scroll it. */
export function TableFrame({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div tabIndex={0} role="region" aria-label={label} className="overflow-x-auto rounded-xl border border-white/10">
      <table className="w-full min-w-[40rem] text-left text-sm">{children}</table>
    </div>
  );
}
