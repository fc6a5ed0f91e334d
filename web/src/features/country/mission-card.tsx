// One way to act on the dashboard: an official programme or a community
// mission, closed to its title and description, open to its details.
import { Link } from "react-router";
import { civicCategory } from "../../lib/civic-categories.ts";
import { useTranslations } from "../../lib/i18n.tsx";

export interface GovernmentProgramme {
  id: string;
  title: string;
  description: string;
  category: string;
  difficulty?: string;
  points?: number | string;
}

export interface CommunityMission {
  id: string;
  title: string;
  description: string;
  category: string;
  steps?: string[];
  signup_count: number;
  completion_count: number;
}

export interface MissionCardItem {
  source: "government" | "community";
  id: string;
  title: string;
  description: string;
  category: string;
  steps: string[];
  signupCount: number;
  completionCount: number;
  difficulty?: string;
  points: number;
}

export function fromProgramme(p: GovernmentProgramme): MissionCardItem {
  const points = Number(p.points ?? 0);
  return {
    source: "government",
    id: String(p.id),
    title: p.title,
    description: p.description,
    category: p.category,
    steps: [],
    signupCount: 0,
    completionCount: 0,
    difficulty: p.difficulty,
    points: Number.isFinite(points) ? points : 0,
  };
}

export function fromCommunity(m: CommunityMission): MissionCardItem {
  return {
    source: "community",
    id: String(m.id),
    title: m.title,
    description: m.description,
    category: m.category,
    steps: Array.isArray(m.steps) ? m.steps : [],
    signupCount: Number(m.signup_count) || 0,
    completionCount: Number(m.completion_count) || 0,
    points: 0,
  };
}

export function categoryIconOf(item: Pick<MissionCardItem, "source" | "category">): string {
  return civicCategory(item.category)?.icon ?? (item.source === "government" ? "🏛" : "🎯");
}

export function categoryLabelOf(category: string): string {
  return civicCategory(category)?.label ?? category.replace(/_/g, " ");
}

export interface MissionCardProps {
  item: MissionCardItem;
  icon: string;
  categoryLabel: string;
  code3: string;
  joined: boolean;
  joining: boolean;
  open: boolean;
  onToggle: () => void;
  onJoin: () => void;
}

export function MissionCard({
  item,
  icon,
  categoryLabel,
  code3,
  joined,
  joining,
  open,
  onToggle,
  onJoin,
}: MissionCardProps) {
  const t = useTranslations("missionCard");
  const government = item.source === "government";
  const titleId = `mission-${item.source}-${item.id}`;
  const panelId = `${titleId}-panel`;
  const feedbackHref = `/feedback?category=${encodeURIComponent(item.category)}&country=${encodeURIComponent(code3)}`;
  return (
    <li
      data-mission={`${item.source}:${item.id}`}
      className="flex gap-3 rounded-2xl border border-white/10 bg-white/[0.02] p-4"
    >
      <span aria-hidden="true" className="text-2xl leading-none">
        {icon}
      </span>
      <div className="min-w-0 flex-1">
        <span
          className={`inline-block rounded-full px-2 py-0.5 text-[11px] ${
            government ? "bg-sky-400/15 text-sky-200" : "bg-emerald-400/15 text-emerald-200"
          }`}
        >
          {government ? t("govBadge") : t("communityBadge")}
        </span>
        <h3 className="mt-2 text-sm font-medium text-white">
          <button
            type="button"
            id={titleId}
            aria-expanded={open}
            aria-controls={panelId}
            onClick={onToggle}
            className="flex w-full items-start justify-between gap-2 text-start"
          >
            <span>{item.title}</span>
            <span aria-hidden="true" className={`transition-transform ${open ? "rotate-180" : ""}`}>
              ⌄
            </span>
          </button>
        </h3>
        <p className="mt-1 text-xs text-zinc-300">{item.description}</p>
        {!government && !open && item.steps.length > 0 && (
          <p className="mt-2 text-xs text-zinc-400">{t("seeHow", { count: item.steps.length })}</p>
        )}
        {government && (
          <ul className="mt-2 flex flex-wrap gap-1.5 text-[11px] text-zinc-300">
            <li className="rounded-full border border-white/10 px-2 py-0.5">{categoryLabel}</li>
            {item.difficulty && <li className="rounded-full border border-white/10 px-2 py-0.5">{item.difficulty}</li>}
            {item.points > 0 && (
              <li className="rounded-full border border-white/10 px-2 py-0.5">
                {item.points} {t("pts")}
              </li>
            )}
          </ul>
        )}
        {open && (
          <div id={panelId} className="mt-3 space-y-2 border-t border-white/10 pt-3 text-xs text-zinc-300">
            {government ? (
              <>
                <p className="font-medium text-white">{t("aboutProgram")}</p>
                <p>{t("govProgramDesc")}</p>
              </>
            ) : item.steps.length > 0 ? (
              <>
                <p className="font-medium text-white">{t("howToDoIt")}</p>
                <ol className="space-y-1.5">
                  {item.steps.map((step, i) => (
                    <li key={i} className="flex gap-2">
                      <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full border border-white/20 text-[10px]">
                        {i + 1}
                      </span>
                      <span>{step}</span>
                    </li>
                  ))}
                </ol>
              </>
            ) : (
              <p>{t("stepsComingSoon")}</p>
            )}
            <Link
              to={feedbackHref}
              className="flex items-center justify-between gap-2 rounded-lg border border-white/10 px-3 py-2 text-zinc-200 hover:text-white"
            >
              <span>{government ? t("govConcern") : t("communityReport")}</span>
              <span>{t("feedback")}</span>
            </Link>
          </div>
        )}
        <div className="mt-3 flex items-center justify-between gap-3">
          <p className="text-[11px] text-zinc-400">
            {government
              ? open
                ? null
                : t("moreInfo")
              : t("peopleIn", { count: item.signupCount }) +
                (item.completionCount > 0 ? t("completedSuffix", { count: item.completionCount }) : "")}
          </p>
          <button
            type="button"
            disabled={joining || joined}
            aria-describedby={titleId}
            onClick={onJoin}
            className="shrink-0 rounded-full bg-white px-4 py-1.5 text-xs font-medium text-black disabled:bg-white/20 disabled:text-zinc-200"
          >
            {joined ? t("joined") : joining ? t("joining") : t("join")}
          </button>
        </div>
      </div>
    </li>
  );
}
