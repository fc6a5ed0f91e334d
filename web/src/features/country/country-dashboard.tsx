// The public page of one supported country: its economy, the ways to act
// there, what citizens reported and an invitation to its government.
import { Suspense, useEffect, useState, type ReactNode } from "react";
import { Helmet } from "react-helmet-async";
import { Link, useParams } from "react-router";
import { apiFetch, apiPost, ApiError } from "../../lib/api-client.ts";
import { okJson, refusalText } from "../../lib/api-json.ts";
import { civicCategory } from "../../lib/civic-categories.ts";
import { flagEmoji, SUPPORTED_COUNTRIES, type SupportedCountry } from "../../lib/countries.ts";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { PageHead } from "../../lib/page-head.tsx";
import { CONTACT_EMAIL } from "../../lib/site-settings.ts";
import { LazyEmptyState } from "../../lib/ui/lazy.ts";
import { IndicatorCard } from "./indicator-card.tsx";
import type { MacroIndicator } from "./indicators.ts";
import {
  categoryIconOf,
  categoryLabelOf,
  fromCommunity,
  fromProgramme,
  MissionCard,
  type CommunityMission,
  type GovernmentProgramme,
  type MissionCardItem,
} from "./mission-card.tsx";

/** The maker's market-intelligence service (its name stands in the texts), credited beside the economy figures. */
export const INTELLIGENCE_SITE = "https://markets.orva.app";
const INTELLIGENCE_SHORT = "markets.orva.app";

export interface CivicStats {
  total: number;
  by_category: Array<{ category: string; count: number }>;
  by_ministry: Array<{ ministry_id: string; name: string; count: number }>;
}

const NO_STATS: CivicStats = { total: 0, by_category: [], by_ministry: [] };

type Source = MissionCardItem["source"];
type JoinError = { text: string; signIn: boolean };
type PerSource<T> = Record<Source, T>;

export function countryOfSlug(slug: string | undefined): SupportedCountry | null {
  const wanted = (slug ?? "").toLowerCase();
  return wanted ? (SUPPORTED_COUNTRIES.find((c) => c.slug === wanted) ?? null) : null;
}

function NotFound() {
  const t = useTranslations("countryDashboard");
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-center text-zinc-200">
      <Helmet>
        <title>{t("notFoundDocTitle")}</title>
      </Helmet>
      <h1 className="text-2xl font-semibold text-white">{t("notFound")}</h1>
      <p className="mt-2 text-sm text-zinc-300">{t("notFoundDesc")}</p>
      <Link to="/" className="mt-8 inline-block rounded-full bg-white px-5 py-2 text-sm text-black">
        {t("backHome")}
      </Link>
    </main>
  );
}

export default function CountryDashboard() {
  const { country: slug } = useParams();
  const country = countryOfSlug(slug);
  return country ? <Dashboard key={country.code3} country={country} /> : <NotFound />;
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="mt-12">
      <div className="mb-4 flex flex-wrap items-baseline justify-between gap-2">
        <h2 className="text-sm font-medium tracking-wide text-white uppercase">{title}</h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

function Dashboard({ country }: { country: SupportedCountry }) {
  const t = useTranslations("countryDashboard");
  const locale = useLocale();
  const grouped = (n: number) => new Intl.NumberFormat(locale).format(n);
  const { code3, name, slug } = country;

  const [stats, setStats] = useState<CivicStats>(NO_STATS);
  const [indicators, setIndicators] = useState<MacroIndicator[]>([]);
  const [community, setCommunity] = useState<CommunityMission[]>([]);
  const [programmes, setProgrammes] = useState<GovernmentProgramme[]>([]);
  const [joined, setJoined] = useState<PerSource<Set<string>>>({ government: new Set(), community: new Set() });
  const [open, setOpen] = useState<PerSource<string | null>>({ government: null, community: null });
  const [joining, setJoining] = useState<PerSource<string | null>>({ government: null, community: null });
  const [errors, setErrors] = useState<PerSource<JoinError | null>>({ government: null, community: null });

  // The page is keyed by country, so an answer for another country never lands here: `live` ends with it.
  useEffect(() => {
    let live = true;
    const use = <T,>(path: string, take: (body: T) => void) =>
      void okJson<T>(path).then((body) => {
        if (live && body !== null && typeof body === "object") take(body);
      });
    use<CivicStats>(`/api/civic/stats/${code3}`, (body) =>
      setStats({
        total: Number(body.total) || 0,
        by_category: Array.isArray(body.by_category) ? body.by_category : [],
        by_ministry: Array.isArray(body.by_ministry) ? body.by_ministry : [],
      }),
    );
    use<{ indicators?: MacroIndicator[] }>(`/intel/macro/${code3}`, (body) => {
      if (Array.isArray(body.indicators)) setIndicators(body.indicators);
    });
    use<{ missions?: CommunityMission[] }>(`/missions/country/${code3}`, (body) => {
      if (Array.isArray(body.missions)) setCommunity(body.missions);
    });
    use<{ missions?: Array<{ id: unknown }> }>("/missions/mine", (body) => {
      if (Array.isArray(body.missions) && body.missions.length > 0) {
        const ids = new Set(body.missions.map((m) => String(m.id)));
        setJoined((j) => ({ ...j, community: ids }));
      }
    });
    use<{ missions?: GovernmentProgramme[] }>(`/missions/gov/${code3}`, (body) => {
      if (Array.isArray(body.missions)) setProgrammes(body.missions);
    });
    return () => {
      live = false;
    };
  }, [code3]);

  const cards = [...programmes.map(fromProgramme), ...community.map(fromCommunity)];
  const shownIndicators = indicators.filter((i) => i.latest !== null && i.latest !== undefined);

  const join = async (item: MissionCardItem) => {
    const source = item.source;
    setJoining((j) => ({ ...j, [source]: item.id }));
    setErrors((e) => ({ ...e, [source]: null }));
    let error: JoinError | null = null;
    try {
      if (source === "community") {
        try {
          const reply = await apiPost<{ mission?: CommunityMission }>(
            `/missions/${encodeURIComponent(item.id)}/signup`,
          );
          if (reply?.mission) {
            const updated = reply.mission;
            setCommunity((list) => list.map((m) => (String(m.id) === item.id ? updated : m)));
          }
          setJoined((j) => ({ ...j, community: new Set(j.community).add(item.id) }));
        } catch (failure) {
          error =
            failure instanceof ApiError && failure.status === 401
              ? { text: t("joinSignIn"), signIn: true }
              : { text: t("joinFailed"), signIn: false };
        }
      } else {
        try {
          const response = await apiFetch(`/missions/gov/${encodeURIComponent(item.id)}/join`, { method: "POST" });
          if (response.ok) setJoined((j) => ({ ...j, government: new Set(j.government).add(item.id) }));
          else if (response.status === 401) error = { text: t("programmeSignIn"), signIn: true };
          else error = { text: (await refusalText(response)) ?? t("programmeFailed"), signIn: false };
        } catch {
          error = { text: t("programmeFailed"), signIn: false };
        }
      }
    } finally {
      setErrors((e) => ({ ...e, [source]: error }));
      setJoining((j) => ({ ...j, [source]: null }));
    }
  };

  const shownError = errors.community ?? errors.government;
  const topCategory = stats.by_category[0];
  const largest = Math.max(1, ...stats.by_category.map((c) => Number(c.count) || 0));
  const credit = t("credit");

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <PageHead
        title={t("docTitle", { name })}
        description={`${t("metaDescription", { name })} ${credit}`}
        path={`/c/${slug}`}
        ogTitle={t("ogTitle", { name })}
        ogDescription={`${t("ogDescription", { name })} ${credit}`}
      />
      <div className="mx-auto max-w-3xl">
        <div className="flex items-center gap-4">
          <span role="img" aria-label={name} className="text-4xl leading-none">
            {flagEmoji(slug)}
          </span>
          <div>
            <h1 className="text-2xl font-semibold text-white">{name}</h1>
            <p className="text-sm text-zinc-300">{t("subtitle")}</p>
          </div>
        </div>

        {shownIndicators.length > 0 && (
          <Section
            title={t("economy")}
            aside={
              <a
                href={INTELLIGENCE_SITE}
                target="_blank"
                rel="noopener noreferrer"
                className="text-xs text-zinc-300 hover:text-white"
              >
                {t.rich("intelligenceBy", {
                  market: (chunks: ReactNode) => <strong className="text-white">{chunks}</strong>,
                })}
              </a>
            }
          >
            <ul className="grid grid-cols-2 gap-3">
              {shownIndicators.map((indicator) => (
                <IndicatorCard key={indicator.code} indicator={indicator} />
              ))}
            </ul>
            <a
              href={INTELLIGENCE_SITE}
              target="_blank"
              rel="noopener noreferrer"
              className="mt-3 flex items-center justify-between gap-3 rounded-2xl border border-white/10 px-4 py-3 text-sm text-zinc-200 hover:text-white"
            >
              <span>{t("exploreTrade", { name })}</span>
              <span className="shrink-0 text-xs text-zinc-300">{INTELLIGENCE_SHORT} ↗</span>
            </a>
            <p className="mt-3 text-[11px] text-zinc-400">{t("economySource")}</p>
          </Section>
        )}

        {cards.length > 0 && (
          <Section
            title={t("missions")}
            aside={<span className="text-xs text-zinc-300">{t("waysToAct", { name })}</span>}
          >
            <ul className="space-y-3">
              {cards.map((item) => (
                <MissionCard
                  key={`${item.source}:${item.id}`}
                  item={item}
                  icon={categoryIconOf(item)}
                  categoryLabel={categoryLabelOf(item.category)}
                  code3={code3}
                  joined={joined[item.source].has(item.id)}
                  joining={joining[item.source] === item.id}
                  open={open[item.source] === item.id}
                  onToggle={() =>
                    setOpen((o) => ({ ...o, [item.source]: o[item.source] === item.id ? null : item.id }))
                  }
                  onJoin={() => void join(item)}
                />
              ))}
            </ul>
            {shownError && (
              <p role="alert" className="mt-3 text-sm text-red-300">
                {shownError.text}{" "}
                {shownError.signIn && (
                  <Link to="/signin" className="text-white underline">
                    {t("signIn")}
                  </Link>
                )}
              </p>
            )}
          </Section>
        )}

        <section className="mt-12">
          {stats.total === 0 ? (
            <div className="text-center">
              <Suspense fallback={null}>
                <LazyEmptyState title={t("noFeedback", { name })} description={t("beFirst")} />
              </Suspense>
              <Link to="/feedback" className="mt-6 inline-block rounded-full bg-white px-5 py-2 text-sm text-black">
                {t("submitFeedback")}
              </Link>
            </div>
          ) : (
            <>
              <div className="grid grid-cols-2 gap-3">
                <div className="rounded-2xl border border-white/10 p-4">
                  <p data-stat="total" className="text-2xl font-semibold text-white">
                    {grouped(stats.total)}
                  </p>
                  <p className="text-xs text-zinc-300">{t("totalSubmissions")}</p>
                </div>
                <div className="rounded-2xl border border-white/10 p-4">
                  <p data-stat="top" className="text-lg leading-snug font-semibold text-white">
                    {topCategory ? (civicCategory(topCategory.category)?.label ?? topCategory.category) : "—"}
                  </p>
                  <p className="text-xs text-zinc-300">{t("topCategory")}</p>
                </div>
              </div>
              {stats.by_category.length > 0 && (
                <Section title={t("byCategory")}>
                  <ul className="space-y-2">
                    {stats.by_category.map((row) => {
                      const known = civicCategory(row.category);
                      const count = Number(row.count) || 0;
                      return (
                        <li key={row.category} data-category={row.category} className="text-sm">
                          <div className="flex items-center justify-between gap-2">
                            <span>
                              <span aria-hidden="true">{known?.icon ?? "📋"}</span> {known?.label ?? row.category}
                            </span>
                            <span className="text-zinc-300">{grouped(count)}</span>
                          </div>
                          <div className="mt-1 h-1.5 rounded-full bg-white/5">
                            <div
                              data-bar
                              className="h-full rounded-full"
                              style={{
                                width: `${Math.round((count / largest) * 100)}%`,
                                backgroundColor: known?.colour ?? "#6366F1",
                              }}
                            />
                          </div>
                        </li>
                      );
                    })}
                  </ul>
                </Section>
              )}
              {stats.by_ministry.length > 0 && (
                <Section title={t("byAgency")}>
                  <ul className="space-y-2">
                    {stats.by_ministry.map((row) => (
                      <li key={row.ministry_id} className="flex justify-between gap-2 text-sm">
                        <span>{row.name}</span>
                        <span className="text-zinc-300">{grouped(Number(row.count) || 0)}</span>
                      </li>
                    ))}
                  </ul>
                </Section>
              )}
            </>
          )}
        </section>

        <section className="mt-12 rounded-2xl border border-white/10 bg-white/[0.03] p-6">
          <h2 className="text-base font-medium text-white">{t("govRepTitle")}</h2>
          <p className="mt-2 text-sm text-zinc-300">{t("govRepBody")}</p>
          <a
            href={`mailto:${CONTACT_EMAIL}`}
            className="mt-4 inline-block rounded-full bg-white px-5 py-2 text-sm text-black"
          >
            {t("contactUs")}
          </a>
        </section>
      </div>
    </main>
  );
}
