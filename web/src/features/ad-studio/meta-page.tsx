// Paid performance: the app-install campaign's figures from Meta's Ads Manager for a chosen period.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLocale, useTranslations, type Translator } from "../../lib/i18n.tsx";
import { fetchMetaSummary, type Breakdown, type MetaSummary } from "./studio-api.ts";

const PERIODS: [string, string | null][] = [
  ["last_7d", "7d"],
  ["last_14d", "14d"],
  ["last_30d", "30d"],
  ["maximum", null],
];

export const money = (amount: number | undefined) =>
  amount === undefined || amount === null ? "—" : `$${amount.toFixed(2)}`;

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-xl border border-white/10 p-4">
      <p className="text-xs uppercase tracking-widest text-zinc-400">{label}</p>
      <p className="mt-1 text-2xl text-white">{value}</p>
    </div>
  );
}

function BreakdownTable({
  title,
  column,
  rows,
  t,
}: {
  title: string;
  column: string;
  rows?: Breakdown[];
  t: Translator;
}) {
  if (!rows || rows.length === 0) return null;
  const num = "px-3 py-1.5 text-end tabular-nums";
  return (
    <div className="min-w-0">
      <h2 className="mb-2 text-sm font-medium text-white">{title}</h2>
      {/* Focusable, so a keyboard can scroll a table wider than the phone. */}
      <div className="overflow-x-auto" tabIndex={0} role="region" aria-label={title}>
        <table className="w-full text-xs">
          <thead className="text-zinc-400">
            <tr>
              <th className="px-3 py-1.5 text-start font-normal">{column}</th>
              <th className={`${num} font-normal`}>{t("ads.installs")}</th>
              <th className={`${num} font-normal`}>{t("ads.cpi")}</th>
              <th className={`${num} font-normal`}>{t("ads.spend")}</th>
              <th className={`${num} font-normal`}>{t("ads.ctr")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={r.key} className={i % 2 === 1 ? "bg-white/[0.03]" : ""}>
                <td className="px-3 py-1.5 text-zinc-200">{r.key}</td>
                <td className={num}>{r.installs ?? 0}</td>
                <td className={num}>{money(r.cpi)}</td>
                <td className={num}>{money(r.spend)}</td>
                <td className={num}>{(r.ctr ?? 0).toFixed(2)}%</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

export function MetaPanel() {
  const t = useTranslations("admin");
  const locale = useLocale();
  const [summary, setSummary] = useState<MetaSummary>();
  const [loading, setLoading] = useState(true);
  const [period, setPeriod] = useState("last_7d");
  const alive = useRef(true);
  // The period asked for last is the one shown, whichever answer comes back last.
  const latest = useRef(0);

  const load = useCallback(async (refresh: boolean, preset: string) => {
    const mine = ++latest.current;
    setLoading(true);
    const next = await fetchMetaSummary(refresh, preset);
    if (!alive.current || latest.current !== mine) return;
    setSummary(next);
    setLoading(false);
  }, []);

  useEffect(() => {
    alive.current = true;
    const mine = ++latest.current;
    void fetchMetaSummary(false, "last_7d").then((first) => {
      if (!alive.current || latest.current !== mine) return;
      setSummary(first);
      setLoading(false);
    });
    return () => {
      alive.current = false;
    };
  }, [load]);

  const totals = summary?.totals;
  return (
    <section>
      <div className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 className="text-xl font-semibold text-white">{t("ads.metaTitle")}</h1>
          <p className="mt-2 max-w-2xl text-sm text-zinc-400">{t("ads.metaSubtitle")}</p>
        </div>
        <div
          role="group"
          aria-label={t("ads.metaTitle")}
          className="flex overflow-hidden rounded-md border border-white/15"
        >
          {PERIODS.map(([preset, label]) => (
            <button
              key={preset}
              type="button"
              aria-pressed={period === preset}
              onClick={() => {
                setPeriod(preset);
                void load(false, preset);
              }}
              className={`px-3 py-1 text-xs ${period === preset ? "bg-white text-black" : "text-zinc-300"}`}
            >
              {label ?? t("ads.presetAll")}
            </button>
          ))}
        </div>
        <button
          type="button"
          disabled={loading}
          onClick={() => void load(true, period)}
          className="rounded-md border border-white/15 px-3 py-1 text-xs disabled:opacity-40"
        >
          {loading ? t("ads.refreshing") : t("ads.refresh")}
        </button>
      </div>
      <div className="mt-6">
        {!summary ? (
          loading && <p className="text-sm text-zinc-400">{t("ads.loadingPaid")}</p>
        ) : summary.configured ? (
          <div className="space-y-6">
            <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
              <Tile label={t("ads.installs")} value={String(totals?.installs ?? 0)} />
              <Tile label={t("ads.costPerInstall")} value={money(totals?.cpi)} />
              <Tile label={t("ads.spend")} value={money(totals?.spend)} />
              <Tile label={t("ads.ctr")} value={`${(totals?.ctr ?? 0).toFixed(2)}%`} />
            </div>
            {!totals?.adRows && <p className="text-sm text-zinc-400">{t("ads.noDelivery")}</p>}
            <div className="grid gap-6 lg:grid-cols-2">
              <BreakdownTable title={t("ads.byCountry")} column={t("ads.colCountry")} rows={summary.byCountry} t={t} />
              <BreakdownTable title={t("ads.byOs")} column={t("ads.colOs")} rows={summary.byOs} t={t} />
            </div>
            <BreakdownTable title={t("ads.byCreative")} column={t("ads.colCreative")} rows={summary.byCreative} t={t} />
            {summary.fetchedAt && (
              <p className="text-xs text-zinc-400">
                {t("ads.updated", { time: new Date(summary.fetchedAt).toLocaleString(locale) })}
              </p>
            )}
          </div>
        ) : (
          <div className="rounded-xl border border-white/10 p-6">
            <p className="text-sm text-zinc-200">{t("ads.connectToken")}</p>
            <p className="mt-2 text-xs text-zinc-400">{summary.message || t("ads.setTokenHint")}</p>
          </div>
        )}
      </div>
    </section>
  );
}

export function MetaPage() {
  return <MetaPanel />;
}
