// Rankings: published variants by engagement score, the lever values that lift it, and the way back
// to a brief biased toward the winners.
import { useEffect, useMemo } from "react";
import { useNavigate } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { formatCompact } from "./list-elements.tsx";
import { shortPlatform } from "./names.ts";
import { pickVideoUrl, type LeverLift } from "./studio-api.ts";
import { useAdStudioStore, EMPTY_ROOT } from "./studio-store.tsx";

export const LEVER_ORDER: [string, string][] = [
  ["hookType", "Hook"],
  ["angle", "Angle"],
  ["hookPattern", "Pattern"],
  ["tone", "Tone"],
  ["audience", "Audience"],
  ["cta", "CTA"],
  ["lengthSec", "Length"],
  ["voice", "Voice"],
  ["music", "Music"],
  ["background", "Background"],
  ["shape", "Shape"],
  ["animation", "Animation"],
  ["emotion", "Emotion"],
];

function LiftBar({ entry, adsLabel }: { entry: LeverLift; adsLabel: string }) {
  const width = Math.min(Math.abs(entry.lift), 100);
  const up = entry.lift >= 0;
  return (
    <div data-lift={entry.value} className="flex items-center gap-2 text-xs">
      <span title={entry.value} className="w-24 truncate text-zinc-300">
        {entry.value}
      </span>
      <span className="h-1.5 flex-1 rounded bg-white/10">
        <span
          data-width={width}
          className={`block h-full rounded ${up ? "bg-emerald-500" : "bg-red-500"}`}
          style={{ width: `${width}%` }}
        />
      </span>
      <span className={`w-14 text-end ${up ? "text-emerald-400" : "text-red-400"}`}>
        {up ? "+" : ""}
        {entry.lift}%
      </span>
      <span title={adsLabel} className="w-8 text-end text-zinc-400">
        {entry.count}
      </span>
    </div>
  );
}

function Figure({ value, label, warn = false }: { value: string; label: string; warn?: boolean }) {
  return (
    <span className="flex flex-col items-end">
      <span className={`text-sm ${warn ? "text-amber-400" : "text-white"}`}>{value}</span>
      <span className="text-[10px] uppercase tracking-widest text-zinc-400">{label}</span>
    </span>
  );
}

export function RankingsPanel({ onMakeMore }: { onMakeMore: () => void }) {
  const t = useTranslations("rankingsPanel");
  const { loadRankings, rankings, root, revalState } = useAdStudioStore();
  const variants = (root ?? EMPTY_ROOT).variants;

  useEffect(() => {
    void loadRankings(false);
  }, [loadRankings]);

  const loading = revalState === "loading" || rankings === undefined;
  const rows = rankings?.rows ?? [];
  const leverStats = rankings?.leverStats;
  const byId = useMemo(() => new Map(variants.map((v) => [v.id, v])), [variants]);
  const latest = rows.reduce<string | undefined>(
    (max, r) => (r.fetchedAt && (!max || r.fetchedAt > max) ? r.fetchedAt : max),
    undefined,
  );
  const groups =
    leverStats && leverStats.sampleSize > 0
      ? LEVER_ORDER.filter(([key]) => (leverStats.levers?.[key]?.length ?? 0) > 0)
      : [];

  return (
    <section>
      <div className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
          <p className="mt-2 max-w-2xl text-sm text-zinc-400">{t("subheading")}</p>
        </div>
        {rows.some((r) => r.score > 0) && (
          <button
            type="button"
            onClick={onMakeMore}
            className="rounded-md border border-amber-400 bg-amber-400/10 px-3 py-1 text-xs text-amber-300"
          >
            {t("makeMore")}
          </button>
        )}
        <button
          type="button"
          disabled={loading}
          title={t("refreshTitle")}
          onClick={() => void loadRankings(true)}
          className="rounded-md border border-white/15 px-3 py-1 text-xs disabled:opacity-40"
        >
          {loading ? t("loading") : t("refresh")}
        </button>
      </div>
      {latest && (
        <p className="mt-2 text-xs text-zinc-400">
          {t("cachedUpdated", { time: new Date(latest).toLocaleTimeString() })}
        </p>
      )}
      {groups.length > 0 && leverStats && (
        <div data-levers className="mt-6 rounded-xl border border-white/10 p-4">
          <h2 className="text-sm font-medium text-white">{t("whatsWinning")}</h2>
          <p className="text-xs text-zinc-400">{t("perLeverLift", { count: leverStats.sampleSize })}</p>
          <div className="mt-3 grid gap-4 [grid-template-columns:repeat(auto-fill,minmax(300px,1fr))]">
            {groups.map(([key, label]) => (
              <div key={key} data-lever={key}>
                <h3 className="mb-1 text-xs uppercase tracking-widest text-zinc-400">{label}</h3>
                {leverStats.levers[key]!.map((entry) => (
                  <LiftBar key={entry.value} entry={entry} adsLabel={t("adsCount", { count: entry.count })} />
                ))}
              </div>
            ))}
          </div>
        </div>
      )}
      {rows.length === 0 && !loading && <p className="mt-6 text-sm text-zinc-400">{t("noPublished")}</p>}
      <ol className="mt-6 space-y-2">
        {rows.map((row, i) => {
          const variant = byId.get(row.variantId);
          const video = pickVideoUrl(variant);
          const top = i === 0 && row.score > 0;
          return (
            <li
              key={row.variantId}
              data-row={row.variantId}
              className={`flex flex-wrap items-center gap-3 rounded-lg border p-3 ${top ? "border-amber-400/70" : "border-white/10"}`}
            >
              <span className="w-6 text-sm text-zinc-400">{i + 1}</span>
              {video ? (
                <video
                  src={`${video}#t=2`}
                  muted
                  preload="metadata"
                  className="h-14 w-14 rounded bg-black object-cover"
                />
              ) : (
                <span className="h-14 w-14 rounded bg-zinc-900" />
              )}
              <div className="min-w-0 flex-1">
                <div className="flex flex-wrap gap-2 text-xs">
                  {variant?.hookType && <span className="rounded bg-white/10 px-2 py-0.5">{variant.hookType}</span>}
                  {top && <span className="text-amber-400">{t("top")}</span>}
                </div>
                <p className="truncate text-sm text-white">{variant?.title || variant?.script || row.variantId}</p>
                <p className="flex flex-wrap gap-3 text-xs text-zinc-400">
                  {(row.perPlatform ?? [])
                    .filter((p) => p.views || p.reach || p.likes)
                    .map((p) => (
                      <span key={p.platform}>
                        {shortPlatform(p.platform)} {formatCompact(p.views ?? 0)}
                        {(p.reach ?? 0) === 0 && <span className="text-amber-400"> {t("zeroReach")}</span>}
                      </span>
                    ))}
                </p>
              </div>
              <span className="flex gap-4">
                <Figure value={formatCompact(row.views)} label={t("metricViews")} />
                <Figure value={formatCompact(row.reach)} label={t("metricReach")} warn={row.reach === 0} />
                <Figure value={`${row.engagementRate}%`} label={t("metricEng")} />
                {row.spend > 0 && <Figure value={`$${row.spend.toFixed(2)}`} label={t("metricSpend")} />}
                <Figure value={formatCompact(row.score)} label={t("score")} />
              </span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}

export function RankingsPage() {
  const navigate = useNavigate();
  return <RankingsPanel onMakeMore={() => navigate("/admin/ads?bias=1")} />;
}
