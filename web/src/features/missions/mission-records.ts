// The programme catalogue's records, the user's enrolments and community
// sign-ups, and what the pages count and colour from them.

export interface ProgrammeMission {
  id: string;
  title: string;
  description: string;
  goalName?: string;
  missionType: string;
  difficultyLevel: string;
  estimatedDuration: number;
  location: string;
  startDate?: string;
  endDate?: string;
  currentParticipants: number;
  maxParticipants: number;
  status: string;
}

export interface ProgrammeEnrolment {
  id: string;
  missionId: string;
  status: string;
  joinedAt: string;
  completedAt?: string;
  mission: ProgrammeMission;
}

export interface MissionMatch {
  mission: ProgrammeMission;
  matchScore: number;
  reasons?: string[];
}

export interface JoinedCommunityMission {
  id: string;
  title: string;
  description: string;
  category: string;
  country: string;
  signup_count: number;
  completion_count: number;
  my_status: string;
  joined_at?: string;
}

/** The list an answer carries under `first`, else `data`; empty for anything else. */
export function listIn<T>(answer: unknown, first: string, fallback: string | null = "data"): T[] {
  if (answer === null || typeof answer !== "object") return [];
  const body = answer as Record<string, unknown>;
  for (const key of fallback ? [first, fallback] : [first]) if (Array.isArray(body[key])) return body[key] as T[];
  return [];
}

export interface MissionCounts {
  all: number;
  my: number;
  forYou: number;
  active: number;
  completed: number;
}

export function countMissions(
  programmes: readonly unknown[],
  enrolments: readonly ProgrammeEnrolment[],
  matches: readonly unknown[],
  community: readonly JoinedCommunityMission[],
): MissionCounts {
  const communityDone = community.filter((m) => m.my_status === "completed").length;
  return {
    all: programmes.length,
    forYou: matches.length,
    my: community.length + enrolments.length,
    active:
      community.length -
      communityDone +
      enrolments.filter((e) => e.status === "active" || e.status === "in_progress").length,
    completed: communityDone + enrolments.filter((e) => e.status === "completed").length,
  };
}

/** The programme a detail answer carries: its `mission`, else its `data`, else the answer itself. */
export function programmeIn(answer: unknown): ProgrammeMission | null {
  if (answer === null || typeof answer !== "object") return null;
  const body = answer as { mission?: unknown; data?: unknown };
  const found = body.mission ?? body.data ?? answer;
  return found !== null && typeof found === "object" ? (found as ProgrammeMission) : null;
}

/** Enrolled on the detail page: an enrolment in this programme that is not completed. */
export function isEnrolledIn(id: string, enrolments: readonly ProgrammeEnrolment[]): boolean {
  return enrolments.some((e) => String(e.missionId) === id && e.status !== "completed");
}

export const capitalised = (text: string) => (text ? text[0]!.toUpperCase() + text.slice(1) : text);

const EMERALD = "bg-emerald-400/15 text-emerald-200";
const AMBER = "bg-amber-400/15 text-amber-200";
const RED = "bg-red-400/15 text-red-200";
const VIOLET = "bg-violet-400/15 text-violet-200";
const BLUE = "bg-blue-400/15 text-blue-200";
const GREY = "bg-zinc-400/15 text-zinc-200";
export const PLAIN_BADGE = "bg-white/5 text-zinc-200";

export const DIFFICULTY_COLOURS: Readonly<Record<string, string>> = {
  beginner: EMERALD,
  intermediate: AMBER,
  advanced: RED,
  expert: VIOLET,
};

export const PROGRAMME_STATUS_COLOURS: Readonly<Record<string, string>> = {
  active: EMERALD,
  completed: BLUE,
  paused: AMBER,
  cancelled: GREY,
};

/** Enrolment statuses: message key and colour. */
export const ENROLMENT_STATUSES: Readonly<Record<string, { key: string; colour: string }>> = {
  active: { key: "statusEnrolled", colour: BLUE },
  in_progress: { key: "statusInProgress", colour: AMBER },
  completed: { key: "statusCompleted", colour: EMERALD },
  paused: { key: "statusPaused", colour: GREY },
};

/** Community statuses: message key and colour; any other value reads as joined. */
export const COMMUNITY_STATUSES: Readonly<Record<string, { key: string; colour: string }>> = {
  joined: { key: "communityJoined", colour: BLUE },
  active: { key: "communityActive", colour: AMBER },
  completed: { key: "communityCompleted", colour: EMERALD },
};

export const ENROLLED_BADGE = EMERALD;
