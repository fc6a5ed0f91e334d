// Which models and tools conversations used this week.
import { useTranslations } from "../../lib/i18n.tsx";
import { providerBar, providerTotals, shareOf } from "./admin-format.ts";
import { MiniStat, ProgressRow, Section, useGrouped } from "./admin-shared.tsx";
import { sumOf, type AdminStats } from "./admin-stats.ts";
import { AdminStatsPage } from "./admin-pages.tsx";

export default function AdminModels() {
  const t = useTranslations("adminModels");
  return <AdminStatsPage failed={t("failedStats")}>{(stats) => <Usage stats={stats} />}</AdminStatsPage>;
}

function Usage({ stats }: { stats: AdminStats }) {
  const t = useTranslations("adminModels");
  const grouped = useGrouped();
  const models = stats.model_usage_7d ?? [];
  const tools = stats.tool_usage_7d ?? [];
  const modelCalls = sumOf(models);
  const toolCalls = sumOf(tools);
  const providers = providerTotals(models);
  return (
    <>
      <h1 className="sr-only">Models</h1>
      <Section title={t("overview")} period={t("last7Days")}>
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          <MiniStat label={t("modelCalls")} value={modelCalls} sub={t("allProviders")} accent={modelCalls > 0} />
          <MiniStat label={t("toolCalls")} value={toolCalls} sub={t("allTools")} accent={toolCalls > 0} />
          <MiniStat label={t("modelsUsed")} value={models.length} sub={t("distinctModels")} />
          <MiniStat label={t("providers")} value={providers.length} sub={t("distinctProviders")} />
        </div>
      </Section>
      {providers.length > 0 && (
        <Section title={t("byProvider")}>
          {providers.map((p) => (
            <ProgressRow
              key={p.provider}
              label={p.provider}
              value={p.count}
              total={modelCalls}
              accent={providerBar(p.provider)}
            />
          ))}
        </Section>
      )}
      {models.length > 0 && (
        <Section title={t("byModel")}>
          <ul>
            {models.map((m) => {
              const percent = shareOf(m.count, modelCalls);
              return (
                <li
                  key={`${m.provider}/${m.model}`}
                  className="grid grid-cols-[minmax(0,12rem)_1fr_auto] items-center gap-3 py-1.5"
                >
                  <span className="min-w-0">
                    <span className="block truncate text-sm text-zinc-200">{m.model}</span>
                    <span className="block truncate text-xs text-zinc-400">{m.provider}</span>
                  </span>
                  <span className="h-1.5 overflow-hidden rounded-full bg-white/5">
                    <span
                      className={`block h-full rounded-full ${providerBar(m.provider)}`}
                      style={{ width: `${percent}%` }}
                    />
                  </span>
                  <span className="text-xs tabular-nums text-zinc-300">
                    {grouped(m.count)} · {percent}%
                  </span>
                </li>
              );
            })}
          </ul>
        </Section>
      )}
      {tools.length > 0 && (
        <Section title={t("toolUse")}>
          {tools.map((row) => (
            <ProgressRow key={row.tool} label={row.tool} value={row.count} total={toolCalls} accent="bg-violet-500" />
          ))}
        </Section>
      )}
      {models.length === 0 && tools.length === 0 && (
        <div className="mb-8 rounded-xl border border-white/10 bg-zinc-950 px-6 py-12 text-center">
          <p className="text-sm text-zinc-300">{t("noUsage")}</p>
          <p className="mt-2 text-xs text-zinc-400">{t("noUsageHint")}</p>
        </div>
      )}
      <p className="text-xs text-zinc-400">{t("autoRefresh")}</p>
    </>
  );
}
