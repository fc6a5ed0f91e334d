import { useState } from "react";
import { Link } from "react-router";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { LazyEmptyState } from "../../lib/ui/lazy.ts";
import { capitalised, missionLink, type MissionLists, type ProgrammeMission } from "./missions-data.ts";

const STATUS_TONES: Record<string, string> = {
  active: "bg-emerald-500/15 text-emerald-300",
  completed: "bg-sky-500/15 text-sky-300",
  paused: "bg-amber-500/15 text-amber-300",
  cancelled: "bg-zinc-500/15 text-zinc-300",
};
const DIFFICULTY_TONES: Record<string, string> = {
  beginner: "bg-emerald-500/15 text-emerald-300",
  intermediate: "bg-amber-500/15 text-amber-300",
  advanced: "bg-red-500/15 text-red-300",
  expert: "bg-violet-500/15 text-violet-300",
};
const ENROLMENT_CHIPS = {
  active: ["statusEnrolled", "bg-sky-500/15 text-sky-300"],
  in_progress: ["statusInProgress", "bg-amber-500/15 text-amber-300"],
  completed: ["statusCompleted", "bg-emerald-500/15 text-emerald-300"],
  paused: ["statusPaused", "bg-zinc-500/15 text-zinc-300"],
} as const;

const chip = (tone: string) => `rounded-full px-2 py-0.5 text-[10px] ${tone}`;
const card = "block rounded-2xl border border-white/10 bg-zinc-950/80 p-4 hover:border-white/20";

export function MissionsView({ lists, loading }: { lists: MissionLists | null; loading: boolean }) {
  const t = useTranslations("explore");
  const locale = useLocale();
  const [segment, setSegment] = useState<"all" | "mine" | "forYou">("all");
  if (loading)
    return (
      <ul className="space-y-3" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <li key={i} className="h-24 animate-pulse rounded-2xl bg-zinc-900" />
        ))}
      </ul>
    );
  if (!lists) return null;
  const enrolled = new Set(lists.mine.map((e) => e.missionId));
  const date = (iso: string) => new Date(iso).toLocaleDateString(locale);
  const facts = (m: ProgrammeMission) =>
    `${m.currentParticipants}/${m.maxParticipants} ${t("participants")} · ${m.estimatedDuration}h · ${m.location}`;
  const segments = [
    ["all", t("tabAll"), lists.missions.length],
    ["mine", t("tabMine"), lists.mine.length],
    ["forYou", t("tabForYou"), lists.matches.length],
  ] as const;
  const active = lists.mine.filter((e) => e.status === "active" || e.status === "in_progress").length;
  return (
    <div>
      <div className="mb-5 inline-flex rounded-full border border-white/10 p-1">
        {segments.map(([id, label, n]) => (
          <button
            key={id}
            type="button"
            aria-pressed={segment === id}
            onClick={() => setSegment(id)}
            className={`rounded-full px-3 py-1 text-xs ${segment === id ? "bg-white text-black" : "text-zinc-300"}`}
          >
            {n > 0 ? `${label} (${n})` : label}
          </button>
        ))}
      </div>
      {segment === "all" &&
        (lists.missions.length === 0 ? (
          <LazyEmptyState title={t("noMissions")} description={t("noMissionsHint")} />
        ) : (
          <ul className="space-y-3">
            {lists.missions.map((m) => (
              <li key={m.id}>
                <Link to={missionLink(m.id)} className={card}>
                  <span className="flex flex-wrap gap-2">
                    <span className={chip(STATUS_TONES[m.status] ?? "bg-white/5 text-zinc-300")}>
                      {capitalised(m.status)}
                    </span>
                    {enrolled.has(m.id) && <span className={chip(STATUS_TONES.active!)}>{t("enrolled")}</span>}
                    <span className={chip(DIFFICULTY_TONES[m.difficultyLevel] ?? "bg-white/5 text-zinc-300")}>
                      {capitalised(m.difficultyLevel)}
                    </span>
                  </span>
                  <span className="mt-2 block text-sm text-white">{m.title}</span>
                  <span className="mt-1 line-clamp-2 block text-xs text-zinc-400">{m.description}</span>
                  <span className="mt-2 block text-[11px] text-zinc-400">{facts(m)}</span>
                  <span className="mt-1 block text-[10px] tracking-widest text-zinc-400 uppercase">
                    {m.missionType}
                  </span>
                </Link>
              </li>
            ))}
          </ul>
        ))}
      {segment === "mine" && (
        <div>
          <dl className="mb-4 grid grid-cols-2 gap-3 text-center">
            <div className="rounded-xl bg-white/5 py-2">
              <dt className="text-[10px] text-zinc-400 uppercase">{t("active")}</dt>
              <dd className="text-lg text-white">{active}</dd>
            </div>
            <div className="rounded-xl bg-white/5 py-2">
              <dt className="text-[10px] text-zinc-400 uppercase">{t("completed")}</dt>
              <dd className="text-lg text-white">{lists.mine.filter((e) => e.status === "completed").length}</dd>
            </div>
          </dl>
          {lists.mine.length === 0 ? (
            <LazyEmptyState
              title={t("noMine")}
              description={t("noMineHint")}
              action={{ label: t("browse"), onClick: () => setSegment("all") }}
            />
          ) : (
            <ul className="space-y-3">
              {lists.mine.map((e) => {
                const [key, tone] = ENROLMENT_CHIPS[e.status] ?? ENROLMENT_CHIPS.paused;
                return (
                  <li key={e.id}>
                    <Link to={missionLink(e.missionId)} className={card}>
                      <span className={chip(tone)}>{t(key)}</span>
                      <span className="mt-2 block text-sm text-white">{e.mission.title}</span>
                      <span className="mt-1 block text-xs text-zinc-400">{e.mission.description}</span>
                      {e.mission.goalName && (
                        <span className="mt-1 block text-xs text-zinc-300">
                          {t("goal", { goal: e.mission.goalName })}
                        </span>
                      )}
                      <span className="mt-2 block text-[11px] text-zinc-400">
                        {t("joined", { date: date(e.joinedAt) })}
                        {e.status !== "completed" && e.mission.endDate
                          ? ` · ${t("due", { date: date(e.mission.endDate) })}`
                          : ""}
                        {e.status === "completed" && e.completedAt
                          ? ` · ${t("completedOn", { date: date(e.completedAt) })}`
                          : ""}
                      </span>
                      {e.status === "completed" && (
                        <span className="mt-2 block text-xs text-emerald-300">{t("accomplished")}</span>
                      )}
                    </Link>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
      {segment === "forYou" &&
        (lists.matches.length === 0 ? (
          <LazyEmptyState title={t("noMatches")} description={t("noMatchesHint")} />
        ) : (
          <ul className="space-y-3">
            {lists.matches.map((m) => (
              <li key={m.mission.id}>
                <Link to={missionLink(m.mission.id)} className={card}>
                  <span className="flex flex-wrap gap-2">
                    <span className={chip(STATUS_TONES[m.mission.status] ?? "bg-white/5 text-zinc-300")}>
                      {capitalised(m.mission.status)}
                    </span>
                    <span className={chip("bg-violet-500/15 text-violet-300")}>
                      {m.matchScore}% {t("match")}
                    </span>
                  </span>
                  <span className="mt-2 block text-sm text-white">{m.mission.title}</span>
                  <span className="mt-1 block text-xs text-zinc-400">{m.mission.description}</span>
                  {m.reasons.slice(0, 2).map((r) => (
                    <span key={r} className="mt-1 block text-[11px] text-zinc-300">
                      · {r}
                    </span>
                  ))}
                  <span className="mt-2 block text-[11px] text-zinc-400">{facts(m.mission)}</span>
                </Link>
              </li>
            ))}
          </ul>
        ))}
    </div>
  );
}
