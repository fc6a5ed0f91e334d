// What the service has worked out about the user: insights, recommended actions and skill gaps,
// beside the recent activity and this month's counts.
import { Suspense, useState, type ReactNode } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { LazyEmptyState, LazyPageTabs } from "../../lib/ui/lazy.ts";
import {
  categoriesByCount,
  describeEvent,
  groupEventsByDay,
  relativeAge,
  skillProgress,
  type ActivityEvent,
  type Insight,
  type Recommendation,
  type SkillGap,
} from "./insights-data.ts";
import { useInsights } from "./use-insights.ts";

const CATEGORY_COLORS: Readonly<Record<string, string>> = {
  community: "text-emerald-300 bg-emerald-400/10",
  health: "text-rose-300 bg-rose-400/10",
  education: "text-blue-300 bg-blue-400/10",
  economic: "text-amber-300 bg-amber-400/10",
  career: "text-violet-300 bg-violet-400/10",
  wellness: "text-teal-300 bg-teal-400/10",
};
const INSIGHT_PRIORITY_COLORS: Readonly<Record<string, string>> = {
  low: "text-zinc-300 bg-zinc-400/10",
  medium: "text-blue-300 bg-blue-400/10",
  high: "text-amber-300 bg-amber-400/10",
  critical: "text-red-300 bg-red-400/10",
};
const RECOMMENDATION_COLORS: Readonly<Record<string, string>> = {
  mission: "text-blue-300 bg-blue-400/10",
  skill: "text-violet-300 bg-violet-400/10",
  goal: "text-emerald-300 bg-emerald-400/10",
  health: "text-rose-300 bg-rose-400/10",
  education: "text-amber-300 bg-amber-400/10",
  career: "text-zinc-300 bg-zinc-400/10",
  community: "text-teal-300 bg-teal-400/10",
  wellness: "text-emerald-300 bg-emerald-400/10",
};
const SKILL_PRIORITY_COLORS: Readonly<Record<string, string>> = {
  low: "text-zinc-300",
  medium: "text-amber-300",
  high: "text-red-300",
};
const CATEGORY_BARS: Readonly<Record<string, string>> = {
  community: "bg-emerald-400",
  health: "bg-rose-400",
  education: "bg-blue-400",
  economic: "bg-amber-400",
  career: "bg-violet-400",
  wellness: "bg-teal-400",
};
const PLAIN_CHIP = "text-zinc-200 bg-white/5";
const CARD = "rounded-2xl border border-white/10 bg-zinc-950/60 p-4";

const colorOf = (table: Readonly<Record<string, string>>, key: string, plain = PLAIN_CHIP) =>
  Object.hasOwn(table, key) ? table[key]! : plain;

function Chip({ tone, children }: { tone: string; children: ReactNode }) {
  return <span className={`rounded-full px-2 py-0.5 text-xs ${tone}`}>{children}</span>;
}

function Empty({ title, description }: { title: string; description?: string }) {
  return (
    <Suspense fallback={null}>
      <LazyEmptyState title={title} description={description} />
    </Suspense>
  );
}

export default function InsightsPage() {
  const t = useTranslations("insights");
  const data = useInsights();
  const [tab, setTab] = useState("overview");
  const loading = data.signedIn && !data.loaded;
  const { counts } = data;

  const tabs = [
    { id: "overview", label: t("tabOverview") },
    { id: "activity", label: t("tabActivity") },
    { id: "insights", label: counts.unread > 0 ? t("tabInsightsCount", { count: counts.unread }) : t("tabInsights") },
    { id: "recommendations", label: t("tabActions") },
    { id: "skills", label: t("tabSkills") },
  ];

  return (
    <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
      <div className="mx-auto max-w-3xl">
        <h1 className="text-2xl font-semibold">{t("title")}</h1>
        <p className="mt-2 text-sm text-zinc-400">{t("subtitle")}</p>
        {!data.signedIn ? (
          <p className="mt-8 text-sm text-zinc-300">{t("signInPrompt")}</p>
        ) : (
          <>
            <section aria-labelledby="insights-month" className="mt-8">
              <h2 id="insights-month" className="text-xs tracking-widest text-zinc-400 uppercase">
                {t("thisMonth")}
              </h2>
              <ul className="mt-3 flex flex-wrap gap-2 text-sm">
                <MonthChip icon="💬" value={data.stats?.conversations ?? 0} label={t("conversations")} />
                <MonthChip icon="📄" value={data.documentsThisMonth} label={t("documents")} />
                <MonthChip icon="🔧" value={data.stats?.tools_used ?? 0} label={t("toolsUsed")} />
              </ul>
            </section>
            <Suspense fallback={null}>
              <LazyPageTabs tabs={tabs} active={tab} onChange={setTab} className="mt-8" />
            </Suspense>
            <div role="tabpanel" aria-label={tabs.find((x) => x.id === tab)?.label}>
              {tab === "overview" && <Overview t={t} data={data} loading={loading} />}
              {tab === "activity" && <Activity t={t} events={data.events} loading={data.activityLoading} />}
              {tab === "insights" && (
                <InsightCards t={t} insights={data.insights} onRead={(id) => void data.markInsightRead(id)} />
              )}
              {tab === "recommendations" && <Recommendations t={t} recommendations={data.recommendations} />}
              {tab === "skills" && <Skills t={t} gaps={data.skillGaps} />}
            </div>
          </>
        )}
      </div>
    </main>
  );
}

type T = ReturnType<typeof useTranslations>;

function MonthChip({ icon, value, label }: { icon: string; value: number; label: string }) {
  return (
    <li className="rounded-full border border-white/10 px-3 py-1 text-zinc-200">
      <span aria-hidden="true">{icon}</span> {value} {label}
    </li>
  );
}

function EventRow({ event, full }: { event: ActivityEvent; full?: boolean }) {
  const { label, icon } = describeEvent(event);
  return (
    <li className="flex items-center gap-3 py-2 text-sm" data-event={event.event_type}>
      <span aria-hidden="true">{icon}</span>
      <span className={`min-w-0 flex-1 text-zinc-200 ${full ? "" : "truncate"}`}>{label}</span>
      <span className="shrink-0 text-xs text-zinc-400">{relativeAge(event.created_at)}</span>
    </li>
  );
}

function Overview({ t, data, loading }: { t: T; data: ReturnType<typeof useInsights>; loading: boolean }) {
  const { counts } = data;
  const categories = categoriesByCount(counts);
  const tiles = [
    [t("total"), counts.total],
    [t("unread"), counts.unread],
    [t("highPriority"), counts.byPriority.high ?? 0],
    [t("actions"), data.recommendations.length],
  ] as const;
  return (
    <div className="space-y-6">
      <dl className="grid grid-cols-2 gap-3 sm:grid-cols-4">
        {tiles.map(([label, value]) => (
          <div key={label} className={CARD}>
            <dt className="text-xs text-zinc-400">{label}</dt>
            <dd className="mt-1 text-2xl font-semibold">{value}</dd>
          </div>
        ))}
      </dl>
      {categories.length > 0 && (
        <section aria-labelledby="insights-categories" className={CARD}>
          <h2 id="insights-categories" className="mb-3 text-xs tracking-widest text-zinc-400 uppercase">
            {t("byCategory")}
          </h2>
          <ul className="space-y-2">
            {categories.map(([category, count]) => (
              <li key={category} className="flex items-center gap-3 text-sm" data-category={category}>
                <span
                  className={`w-24 shrink-0 truncate ${colorOf(CATEGORY_COLORS, category, "text-zinc-200").split(" ")[0]}`}
                >
                  {category}
                </span>
                <span className="h-1.5 flex-1 overflow-hidden rounded-full bg-white/5">
                  <span
                    className={`block h-full ${colorOf(CATEGORY_BARS, category, "bg-zinc-400")}`}
                    style={{ width: `${(count / counts.total) * 100}%` }}
                  />
                </span>
                <span className="w-6 text-end text-zinc-300">{count}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      <section aria-labelledby="insights-recent">
        <h2 id="insights-recent" className="text-xs tracking-widest text-zinc-400 uppercase">
          {t("recentActivity")}
        </h2>
        {data.activityLoading && data.events.length === 0 ? (
          <p className="mt-3 text-sm text-zinc-400">{t("loading")}</p>
        ) : data.events.length === 0 ? (
          <p className="mt-3 text-sm text-zinc-400">{t("noActivityYet")}</p>
        ) : (
          <ul className="mt-2 divide-y divide-white/5">
            {data.events.slice(0, 10).map((event) => (
              <EventRow key={event.id} event={event} />
            ))}
          </ul>
        )}
      </section>
      {data.insights.length === 0 &&
        (loading ? (
          <Empty title={t("loadingInsights")} />
        ) : (
          <Empty title={t("noInsightsTitle")} description={t("noInsightsDesc")} />
        ))}
    </div>
  );
}

function Activity({ t, events, loading }: { t: T; events: ActivityEvent[]; loading: boolean }) {
  return (
    <section aria-labelledby="insights-activity">
      <h2 id="insights-activity" className="mb-3 text-xs tracking-widest text-zinc-400 uppercase">
        {t("recentActivity")}
      </h2>
      {events.length === 0 ? (
        loading ? (
          <Empty title={t("loadingActivity")} />
        ) : (
          <Empty title={t("emptyActivityTitle")} description={t("emptyActivityDesc")} />
        )
      ) : (
        <div className="space-y-5">
          {groupEventsByDay(events).map((group) => (
            <div key={group.dayLabel} data-day={group.dayLabel}>
              <h3 className="text-xs text-zinc-400">{group.dayLabel}</h3>
              <ul className="divide-y divide-white/5">
                {group.events.map((event) => (
                  <EventRow key={event.id} event={event} full />
                ))}
              </ul>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function InsightCards({ t, insights, onRead }: { t: T; insights: Insight[]; onRead: (id: string) => void }) {
  if (insights.length === 0) return <Empty title={t("noInsightsYet")} />;
  return (
    <ul className="space-y-3">
      {insights.map((insight) => {
        const unread = insight.read !== true;
        return (
          <li key={insight.id}>
            <button
              type="button"
              onClick={() => onRead(insight.id)}
              data-insight={insight.id}
              data-unread={unread}
              className={`${CARD} block w-full text-start`}
            >
              <span className="flex flex-wrap items-center gap-2">
                <Chip tone={colorOf(CATEGORY_COLORS, insight.category)}>{insight.category}</Chip>
                <Chip tone={colorOf(INSIGHT_PRIORITY_COLORS, insight.priority)}>{insight.priority}</Chip>
                {unread && <span aria-hidden="true" className="h-2 w-2 rounded-full bg-violet-400" />}
                <span className="ms-auto text-xs text-zinc-400">
                  {new Date(insight.generatedAt).toLocaleDateString()}
                </span>
              </span>
              <span className={`mt-2 block text-sm font-medium ${unread ? "text-white" : "text-zinc-300"}`}>
                {insight.title}
              </span>
              <span className="mt-1 block text-sm text-zinc-400">{insight.body}</span>
              {insight.action && <span className="mt-2 block text-sm text-violet-300">{insight.action}</span>}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function Recommendations({ t, recommendations }: { t: T; recommendations: Recommendation[] }) {
  if (recommendations.length === 0) return <Empty title={t("noRecsTitle")} description={t("noRecsDesc")} />;
  return (
    <ul className="space-y-3">
      {recommendations.map((rec) => (
        <li key={rec.id} className={CARD} data-recommendation={rec.id}>
          <div className="flex items-center gap-2">
            <Chip tone={colorOf(RECOMMENDATION_COLORS, rec.type)}>{rec.type}</Chip>
            <span className="ms-auto text-xs text-zinc-400">
              {t("percentConfident", { confidence: rec.confidence })}
            </span>
          </div>
          <p className="mt-2 text-sm font-medium">{rec.title}</p>
          <p className="mt-1 text-sm text-zinc-400">{rec.description}</p>
          {rec.reasoning && <p className="mt-2 text-xs text-zinc-400 italic">{rec.reasoning}</p>}
        </li>
      ))}
    </ul>
  );
}

function Skills({ t, gaps }: { t: T; gaps: SkillGap[] }) {
  if (gaps.length === 0) return <Empty title={t("noSkillsTitle")} description={t("noSkillsDesc")} />;
  return (
    <ul className="space-y-3">
      {gaps.map((gap) => {
        const width = skillProgress(gap);
        return (
          <li key={gap.id} className={CARD} data-skill-gap={gap.id}>
            <div className="flex items-center gap-2">
              <p className="text-sm font-medium">{gap.skillName}</p>
              <span className={`text-xs ${colorOf(SKILL_PRIORITY_COLORS, gap.priority, "text-zinc-300")}`}>
                {gap.priority.toUpperCase()}
              </span>
            </div>
            <div className="mt-2 flex items-center gap-2 text-xs text-zinc-400">
              <span>{gap.currentLevel === "none" ? t("notStarted") : gap.currentLevel}</span>
              <span>{t("to")}</span>
              <span>{gap.targetLevel}</span>
              <span className="ms-auto">{gap.estimatedTime}</span>
            </div>
            <div
              className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/5"
              role="progressbar"
              aria-label={gap.skillName}
              aria-valuenow={width}
              aria-valuemin={0}
              aria-valuemax={100}
            >
              <div className="h-full bg-violet-400" style={{ width: `${width}%` }} />
            </div>
            {gap.learningPath && gap.learningPath.length > 0 && (
              <div className="mt-3">
                <p className="text-xs text-zinc-400">{t("learningPath")}</p>
                <ul className="mt-1 text-xs text-zinc-300">
                  {gap.learningPath.map((step, i) => (
                    <li key={i}>· {step}</li>
                  ))}
                </ul>
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
