// The cards of the missions page: a programme of the catalogue, a match, an
// enrolment and a joined community mission.
import type { ReactNode } from "react";
import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { localDate } from "../../lib/local-date.ts";
import {
  capitalised,
  COMMUNITY_STATUSES,
  DIFFICULTY_COLOURS,
  ENROLLED_BADGE,
  ENROLMENT_STATUSES,
  PLAIN_BADGE,
  PROGRAMME_STATUS_COLOURS,
  type JoinedCommunityMission,
  type MissionMatch,
  type ProgrammeEnrolment,
  type ProgrammeMission,
} from "./mission-records.ts";

export function Badge({ colour, children }: { colour?: string; children: ReactNode }) {
  return <span className={`rounded-full px-2 py-0.5 text-[11px] ${colour ?? PLAIN_BADGE}`}>{children}</span>;
}

export const StatusBadge = ({ status }: { status: string }) => (
  <Badge colour={PROGRAMME_STATUS_COLOURS[status]}>{capitalised(status)}</Badge>
);
export const DifficultyBadge = ({ level }: { level: string }) => (
  <Badge colour={DIFFICULTY_COLOURS[level]}>{capitalised(level)}</Badge>
);

/** The pulsing blocks shown until the answers are in. */
export function Placeholders({ heights }: { heights: readonly string[] }) {
  return (
    <div aria-busy="true" className="space-y-3">
      {heights.map((h, i) => (
        <div key={i} className={`${h} animate-pulse rounded-2xl border border-white/10 bg-white/[0.03]`} />
      ))}
    </div>
  );
}

const CARD = "block rounded-2xl border p-4 hover:border-white/25";

export function ProgrammeCard({ mission, enrolled }: { mission: ProgrammeMission; enrolled: boolean }) {
  const t = useTranslations("missions");
  return (
    <Link to={`/missions/${encodeURIComponent(mission.id)}`} className={`${CARD} border-white/10 bg-white/[0.02]`}>
      <div className="flex flex-wrap items-center gap-2">
        <StatusBadge status={mission.status} />
        {enrolled && <Badge colour={ENROLLED_BADGE}>{t("enrolled")}</Badge>}
        <span className="ms-auto">
          <DifficultyBadge level={mission.difficultyLevel} />
        </span>
      </div>
      <h3 className="mt-2 text-sm font-medium text-white">{mission.title}</h3>
      <p className="mt-1 line-clamp-2 text-xs text-zinc-300">{mission.description}</p>
      <p className="mt-2 flex gap-3 text-[11px] text-zinc-300">
        <span className="shrink-0">
          {mission.currentParticipants}/{mission.maxParticipants} {t("participants")}
        </span>
        <span className="shrink-0">{mission.estimatedDuration}h</span>
        <span className="truncate">{mission.location}</span>
      </p>
      <p className="mt-3 text-[10px] tracking-widest text-zinc-400 uppercase">{mission.missionType}</p>
    </Link>
  );
}

export function MatchCard({ match }: { match: MissionMatch }) {
  const t = useTranslations("missions");
  const { mission } = match;
  return (
    <Link
      to={`/missions/${encodeURIComponent(mission.id)}`}
      className={`${CARD} border-violet-400/20 bg-violet-400/[0.04]`}
    >
      <div className="flex items-center justify-between gap-2">
        <StatusBadge status={mission.status} />
        <span className="text-xs text-violet-200">
          {match.matchScore}% {t("match")}
        </span>
      </div>
      <h3 className="mt-2 text-sm font-medium text-white">{mission.title}</h3>
      <p className="mt-1 line-clamp-2 text-xs text-zinc-300">{mission.description}</p>
      <ul className="mt-2 text-[11px] text-zinc-300">
        {(match.reasons ?? []).slice(0, 2).map((reason, i) => (
          <li key={i}>· {reason}</li>
        ))}
      </ul>
      <p className="mt-2 flex gap-3 text-[11px] text-zinc-300">
        <span className="shrink-0">
          {mission.currentParticipants}/{mission.maxParticipants}
        </span>
        <span className="shrink-0">{mission.estimatedDuration}h</span>
        <span className="truncate">{mission.location}</span>
      </p>
    </Link>
  );
}

export function EnrolmentCard({ enrolment }: { enrolment: ProgrammeEnrolment }) {
  const t = useTranslations("missions");
  const { mission } = enrolment;
  const done = enrolment.status === "completed";
  const status = ENROLMENT_STATUSES[enrolment.status];
  const joined = localDate(enrolment.joinedAt);
  const due = done ? null : localDate(mission.endDate);
  const completed = done ? localDate(enrolment.completedAt) : null;
  return (
    <Link
      to={`/missions/${encodeURIComponent(enrolment.missionId)}`}
      data-enrolment={enrolment.id}
      className={`${CARD} ${done ? "border-emerald-400/25 bg-emerald-400/[0.04]" : "border-white/10 bg-white/[0.02]"}`}
    >
      <Badge colour={status?.colour}>{status ? t(status.key) : capitalised(enrolment.status.replace(/_/g, " "))}</Badge>
      <h3 className="mt-2 text-sm font-medium text-white">{mission.title}</h3>
      <p className="mt-1 line-clamp-2 text-xs text-zinc-300">{mission.description}</p>
      {mission.goalName && (
        <p className="mt-2 text-[11px] text-zinc-300">
          {t("goal")}: {mission.goalName}
        </p>
      )}
      <p className="mt-2 flex flex-wrap gap-3 text-[11px] text-zinc-300">
        {joined && <span>{t("joinedDate", { date: joined })}</span>}
        {due && <span>{t("dueDate", { date: due })}</span>}
        {completed && <span>{t("completedDate", { date: completed })}</span>}
      </p>
      {done && <p className="mt-3 text-xs font-medium text-emerald-200">{t("missionAccomplished")}</p>}
    </Link>
  );
}

// Not a link: community missions have no page of their own yet.
export function JoinedMissionCard({ mission }: { mission: JoinedCommunityMission }) {
  const t = useTranslations("missions");
  const status = COMMUNITY_STATUSES[mission.my_status] ?? COMMUNITY_STATUSES.joined!;
  const done = mission.my_status === "completed";
  const joined = localDate(mission.joined_at);
  return (
    <article
      data-community={mission.id}
      className={`rounded-2xl border p-4 ${done ? "border-emerald-400/25 bg-emerald-400/[0.04]" : "border-white/10 bg-white/[0.02]"}`}
    >
      <div className="flex flex-wrap items-center gap-2 text-[11px] text-zinc-300">
        <Badge colour={status.colour}>{t(status.key)}</Badge>
        <span className="font-mono">{mission.country}</span>
        <span>{capitalised(String(mission.category ?? "").replace(/_/g, " "))}</span>
      </div>
      <h3 className="mt-2 text-sm font-medium text-white">{mission.title}</h3>
      <p className="mt-1 line-clamp-2 text-xs text-zinc-300">{mission.description}</p>
      <p className="mt-2 flex flex-wrap gap-3 text-[11px] text-zinc-300">
        <span>
          {mission.signup_count} {t("joined")}
        </span>
        {mission.completion_count > 0 && (
          <span>
            {mission.completion_count} {t("completed")}
          </span>
        )}
        {joined && <span>{t("joinedDate", { date: joined })}</span>}
      </p>
    </article>
  );
}
