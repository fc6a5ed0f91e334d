// The console's front page: the week's key figures beside the week before.
import { useTranslations } from "../../lib/i18n.tsx";
import { averageTurns } from "./admin-format.ts";
import { EventBar, MiniStat, ProgressRow, Section, StatCard, Trend } from "./admin-shared.tsx";
import { sumOf, type AdminStats } from "./admin-stats.ts";
import { AdminStatsPage } from "./admin-pages.tsx";

const FUNNEL_SHADES = ["bg-emerald-400", "bg-emerald-500", "bg-emerald-600", "bg-emerald-700"];
const GRID = "grid grid-cols-2 gap-3 lg:grid-cols-4";

export default function AdminOverview() {
  const t = useTranslations("adminOverview");
  return <AdminStatsPage failed={t("failedStats")}>{(stats) => <Figures stats={stats} />}</AdminStatsPage>;
}

function Figures({ stats }: { stats: AdminStats }) {
  const t = useTranslations("adminOverview");
  const turns = averageTurns(stats);
  const turnsShown = turns === null ? "n/a" : turns.toFixed(1);
  const active = stats.active_users_7d ?? stats.identified_sessions_7d ?? 0;
  const events = stats.top_events_7d ?? [];
  const tools = stats.tool_usage_7d ?? [];
  const toolTotal = sumOf(tools);
  const funnel = stats.web_to_app_funnel ?? [];
  return (
    <>
      <h1 className="sr-only">Overview</h1>
      <Section title={t("keyMetrics")} period={t("keyMetricsRange")}>
        <div className={GRID}>
          <StatCard label={t("totalUsers")} value={stats.users_total ?? 0} sub={t("allTime")} />
          <StatCard
            label={t("activeUsers")}
            value={active}
            valueColour="text-emerald-400"
            sub={t("signedIn7d")}
            trend={<Trend current={active} prev={stats.active_users_7d_prev} />}
          />
          <StatCard
            label={t("conversations")}
            value={stats.sessions_7d ?? 0}
            sub={t("sessions7d")}
            trend={<Trend current={stats.sessions_7d ?? 0} prev={stats.sessions_7d_prev} />}
          />
          <StatCard
            label={t("avgTurns")}
            value={turnsShown}
            sub={t("messagesPerSession7d")}
            trend={<Trend current={turns ?? 0} prev={stats.messages_per_session_prev} />}
          />
        </div>
      </Section>
      {events.length > 0 && (
        <Section title={t("topEvents")} period={t("last7Days")}>
          {events.map((e) => (
            <EventBar key={e.name} name={e.name} count={e.count} max={events[0]!.count} />
          ))}
        </Section>
      )}
      <Section title={t("users")}>
        <div className={GRID}>
          <MiniStat label={t("total")} value={stats.users_total ?? 0} sub={t("allTime")} />
          <MiniStat
            label={t("new")}
            value={stats.users_7d ?? 0}
            sub={t("last7Days")}
            accent={(stats.users_7d ?? 0) > 0}
          />
        </div>
      </Section>
      <Section title={t("activity")}>
        <div className={GRID}>
          <MiniStat label={t("sessions")} value={stats.sessions_today ?? 0} sub={t("today")} />
          <MiniStat label={t("sessions")} value={stats.sessions_7d ?? 0} sub={t("last7Days")} />
          <MiniStat label={t("messages")} value={stats.messages_today ?? 0} sub={t("today")} />
          <MiniStat label={t("messages")} value={stats.messages_7d ?? 0} sub={t("last7Days")} />
          <MiniStat label={t("chatStarted")} value={stats.chat_started_today ?? 0} sub={t("today")} />
          <MiniStat label={t("avgDepth")} value={turnsShown} sub={t("messagesPerSession7d")} />
          <MiniStat
            label={t("identified")}
            value={stats.identified_sessions_7d ?? 0}
            sub={t("signedInSessions7d")}
            accent
          />
          <MiniStat label={t("anonymous")} value={stats.anonymous_sessions_7d ?? 0} sub={t("noAccount7d")} dim />
        </div>
      </Section>
      <Section title={t("data")}>
        <div className={GRID}>
          <MiniStat label={t("conversations")} value={stats.conversations_total ?? 0} sub={t("turnsSynced")} />
          <MiniStat label={t("documents")} value={stats.documents_total ?? 0} sub={t("generated")} />
        </div>
      </Section>
      {tools.length > 0 && (
        <Section title={t("toolUse")} period={t("last7Days")}>
          {tools.map((row) => (
            <ProgressRow
              key={row.tool}
              label={row.tool.replaceAll("_", " ")}
              value={row.count}
              total={toolTotal}
              accent="bg-violet-500"
            />
          ))}
        </Section>
      )}
      {funnel.length > 0 && (
        <Section title={t("conversionFunnel")} period={t("last7Days")}>
          {funnel.map((row, i) => (
            <ProgressRow
              key={row.step}
              label={row.step}
              value={row.count}
              total={funnel[0]!.count}
              accent={FUNNEL_SHADES[i % FUNNEL_SHADES.length]}
            />
          ))}
        </Section>
      )}
      <Section period={t("sevenDays")}>
        <div className={GRID}>
          <MiniStat
            label={t("dripSms")}
            value={stats.drip_sent_today ?? 0}
            sub={t("sentToday")}
            accent={(stats.drip_sent_today ?? 0) > 0}
          />
        </div>
      </Section>
      <p className="text-xs text-zinc-400">{t("autoRefresh")}</p>
    </>
  );
}
