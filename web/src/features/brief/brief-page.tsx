// The day's brief for a signed-in user: greeting, summary and highlight cards.
import { Suspense } from "react";
import { Link } from "react-router";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { LazyEmptyState } from "../../lib/ui/lazy.ts";
import type { BriefHighlight } from "./local-brief.ts";
import { useDailyBrief } from "./use-daily-brief.ts";

const ICONS: Readonly<Record<string, string>> = {
  calendar: "📅",
  reminder: "🔔",
  mission: "🚩",
  health: "❤️",
  news: "📰",
};
const KNOWN_TYPES = new Set(Object.keys(ICONS));

export default function DailyBriefPage() {
  const t = useTranslations("brief");
  const locale = useLocale();
  const { brief, loaded, generating, noBrief, signedIn, regenerate } = useDailyBrief();
  const today = new Date().toLocaleDateString(locale, { weekday: "long", month: "long", day: "numeric" });

  return (
    <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
      <div className="mx-auto max-w-3xl">
        <p className="text-xs tracking-widest text-zinc-400 uppercase">{today}</p>
        <h1 className="mt-2 text-3xl font-semibold">{brief?.greeting ?? t("goodMorning")}</h1>
        {brief?.weatherLine && <p className="mt-2 text-sm text-amber-300">{brief.weatherLine}</p>}

        <div className="mt-8">
          {!signedIn ? (
            <p className="text-sm text-zinc-300">
              <Link to="/signin" className="text-white underline">
                {t("signIn")}
              </Link>{" "}
              {t("toViewBrief")}
            </p>
          ) : !loaded ? (
            <div aria-hidden="true" data-brief-loading>
              <div className="h-32 animate-pulse rounded-2xl bg-white/5" />
              <div className="mt-4 grid grid-cols-1 gap-4 sm:grid-cols-2">
                {[0, 1, 2, 3].map((i) => (
                  <div key={i} className="h-24 animate-pulse rounded-2xl bg-white/5" />
                ))}
              </div>
            </div>
          ) : noBrief || !brief ? (
            <Suspense fallback={null}>
              <LazyEmptyState
                title={t("noBriefTitle")}
                description={t("noBriefDesc")}
                action={{ label: generating ? t("generating") : t("generateBrief"), onClick: regenerate }}
              />
            </Suspense>
          ) : (
            <>
              <section
                aria-labelledby="brief-summary"
                className="rounded-2xl border border-white/10 bg-zinc-950/60 p-5"
              >
                <h2 id="brief-summary" className="text-xs tracking-widest text-zinc-400 uppercase">
                  {t("summary")}
                </h2>
                <p className="mt-3 text-base leading-relaxed text-zinc-100">{brief.summary}</p>
              </section>
              {brief.highlights.length > 0 && (
                <section aria-labelledby="brief-highlights" className="mt-8">
                  <h2 id="brief-highlights" className="mb-3 text-xs tracking-widest text-zinc-400 uppercase">
                    {t("highlights")}
                  </h2>
                  <ul className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                    {brief.highlights.map((highlight, i) => (
                      <HighlightCard
                        key={i}
                        highlight={highlight}
                        typeLabel={typeLabel(t, highlight.type)}
                        urgent={t("urgent")}
                      />
                    ))}
                  </ul>
                </section>
              )}
              <button
                type="button"
                onClick={regenerate}
                disabled={generating}
                className="mt-8 w-full rounded-xl border border-white/15 py-3 text-sm text-white hover:bg-white/5 disabled:opacity-50"
              >
                {generating ? t("generating") : t("generateNew")}
              </button>
            </>
          )}
        </div>
      </div>
    </main>
  );
}

function typeLabel(t: ReturnType<typeof useTranslations>, type: string): string {
  return KNOWN_TYPES.has(type) ? t(`type.${type}`) : type;
}

function HighlightCard({
  highlight,
  typeLabel,
  urgent,
}: {
  highlight: BriefHighlight;
  typeLabel: string;
  urgent: string;
}) {
  return (
    <li
      data-highlight={highlight.type}
      className={`rounded-2xl border p-4 ${highlight.urgent ? "border-amber-400/60" : "border-white/10"} bg-zinc-950/60`}
    >
      <div className="flex items-center gap-2 text-xs text-zinc-400">
        {ICONS[highlight.type] && <span aria-hidden="true">{ICONS[highlight.type]}</span>}
        <span className="tracking-widest uppercase">{typeLabel}</span>
        {highlight.urgent && <span className="ms-auto rounded-full bg-amber-400/15 px-2 text-amber-300">{urgent}</span>}
      </div>
      <p className="mt-2 text-sm font-medium text-white">{highlight.title}</p>
      {highlight.body && <p className="mt-1 text-xs text-zinc-400">{highlight.body}</p>}
    </li>
  );
}
