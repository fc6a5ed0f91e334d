// The programme lists of the missions view, fetched together once per page.
import { apiFetch } from "../../lib/api-client.ts";

export interface ProgrammeMission {
  id: string;
  title: string;
  description: string;
  status: string;
  difficultyLevel: string;
  currentParticipants: number;
  maxParticipants: number;
  estimatedDuration: number;
  location: string;
  missionType: string;
  goalName?: string;
  endDate?: string;
}

export interface ProgrammeEnrolment {
  id: string;
  missionId: string;
  status: "active" | "in_progress" | "completed" | "paused";
  joinedAt: string;
  completedAt?: string;
  mission: ProgrammeMission;
}

export interface MissionMatch {
  mission: ProgrammeMission;
  matchScore: number;
  reasons: string[];
}

export interface MissionLists {
  missions: ProgrammeMission[];
  mine: ProgrammeEnrolment[];
  matches: MissionMatch[];
}

async function listOf<T>(path: string, field: "missions" | "matches"): Promise<T[]> {
  const response = await apiFetch(path);
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    return [];
  }
  const reply = (await response.json()) as Record<string, unknown> | null;
  const list = reply?.[field] ?? reply?.data;
  return Array.isArray(list) ? (list as T[]) : [];
}

/** The three lists; an answer that is not OK is an empty list, a thrown failure rejects. */
export async function fetchMissionLists(): Promise<MissionLists> {
  const [missions, mine, matches] = await Promise.all([
    listOf<ProgrammeMission>("/missions/velmi/list", "missions"),
    listOf<ProgrammeEnrolment>("/missions/velmi/mine", "missions"),
    listOf<MissionMatch>("/missions/velmi/matches", "matches"),
  ]);
  return { missions, mine, matches };
}

export const missionLink = (id: string) => `/missions/${encodeURIComponent(id)}`;
export const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);
