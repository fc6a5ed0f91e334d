// The Health page's records and what it works out of them: goal progress and the score, the
// clinical summary line, calendar dates, and the device summary built from health samples.
import { isDesktopShell } from "../../lib/bridge.ts";

export interface HealthSummary {
  available?: boolean;
  authorized?: boolean;
  updatedAt?: string;
  steps?: { today?: number; weekAvg?: number };
  activeEnergy?: { today?: number; unit?: string };
  heartRate?: { latest?: number; unit?: string; restingAvg?: number };
  weight?: { value?: number; unit?: string };
  sleep?: { durationHours?: number; bedtime?: string; waketime?: string; quality?: string };
  bloodPressure?: { systolic?: number; diastolic?: number; unit?: string };
  bmi?: { value?: number };
  distance?: { today?: number; unit?: string };
}

export interface HealthGoal {
  id: string;
  name?: string;
  description?: string;
  target?: string;
  unit?: string;
  current_value?: number | string;
  progress?: number;
  category?: string;
  timeline?: string;
}

export interface HealthRecord {
  id: string;
  type: string;
  title: string;
  date: string;
  status: string;
  description: string;
  provider?: string;
  nextDue?: string;
  dosage?: string;
  frequency?: string;
}

export interface ClinicalRecord {
  id: string;
  recordType: string;
  title: string;
  content?: Record<string, unknown>;
  icdCodes?: string[];
  createdAt: string;
}

export interface HealthSample {
  value?: number;
  start?: string;
}

export const HEALTH_RECORD_TYPES = [
  ["vaccination", "Vaccination"],
  ["checkup", "Checkup"],
  ["insurance", "Insurance"],
  ["prescription", "Prescription"],
  ["test", "Test"],
] as const;

export const CLINICAL_RECORD_TYPES = [
  ["consultation", "Consultation"],
  ["lab_result", "Lab Result"],
  ["prescription", "Prescription"],
  ["imaging", "Imaging"],
  ["procedure", "Procedure"],
  ["vaccination", "Vaccination"],
  ["vital_signs", "Vital Signs"],
] as const;

export const HEALTH_DATA_TYPES = ["steps", "heart_rate", "weight", "active_energy", "sleep"] as const;

const userAgent = () => (typeof navigator === "undefined" ? "" : navigator.userAgent);

export function isIosShell(): boolean {
  const ua = userAgent();
  return (
    isDesktopShell() &&
    (ua.includes("iPhone") || ua.includes("iPad") || (ua.includes("Macintosh") && navigator.maxTouchPoints > 1))
  );
}

export function isAppleDevice(): boolean {
  const ua = userAgent();
  return ua.includes("Mac") || ua.includes("iPhone") || ua.includes("iPad");
}

export function isAppleShell(): boolean {
  return isDesktopShell() && isAppleDevice();
}

/** A goal's progress in percent: its own, else its current value against its target, else 0. */
export function goalProgress(goal: HealthGoal): number {
  if (typeof goal.progress === "number") return goal.progress;
  if (goal.target && goal.current_value !== undefined) {
    const share = Math.round((Number(goal.current_value) / Number(goal.target)) * 100);
    return Number.isFinite(share) ? Math.min(100, share) : 0;
  }
  return 0;
}

export function goalCounts(goals: readonly HealthGoal[]): { total: number; completed: number } {
  return { total: goals.length, completed: goals.filter((g) => (g.progress ?? 0) >= 100).length };
}

/** The score of the goal list, or null without goals. */
export function healthScore(goals: readonly HealthGoal[]): number | null {
  const { total, completed } = goalCounts(goals);
  return total === 0 ? null : Math.round((completed / total) * 100);
}

export function scoreColor(score: number): string {
  if (score >= 70) return "#10b981";
  if (score >= 40) return "#f59e0b";
  return "#ef4444";
}

const SUMMARY_FIELDS = ["summary", "notes", "description", "findings", "diagnosis", "text"];
const SUMMARY_LENGTH = 120;
const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

export function clinicalSummaryText(content: Record<string, unknown> | undefined | null): string {
  if (!content || typeof content !== "object") return "";
  const named = SUMMARY_FIELDS.map((field) => content[field]).find(filled);
  const found = named ?? Object.values(content).find(filled);
  const text = found ? found.trim() : "";
  return text.length > SUMMARY_LENGTH ? `${text.slice(0, SUMMARY_LENGTH)}...` : text;
}

/** Clinical records by type, in the fixed order; other types are left out. */
export function groupClinical(
  records: readonly ClinicalRecord[],
): Array<{ type: string; label: string; records: ClinicalRecord[] }> {
  return CLINICAL_RECORD_TYPES.map(([type, label]) => ({
    type,
    label,
    records: records.filter((r) => r.recordType === type),
  })).filter((group) => group.records.length > 0);
}

const BARE_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A date as the page shows it. A bare calendar date ("2025-03-01") is that day wherever the
 * reader is, never the day before west of UTC; a date with a time is shown in the local zone.
 */
export function formatDate(date: string, locale: string, options: Intl.DateTimeFormatOptions = {}): string {
  const bare = BARE_DATE.exec(date);
  const when = bare ? new Date(Number(bare[1]), Number(bare[2]) - 1, Number(bare[3])) : new Date(date);
  if (Number.isNaN(when.getTime())) return date;
  return when.toLocaleDateString(locale, options);
}

const roundHalfUp = (n: number) => Math.floor(n + 0.5);
const sumOf = (samples: readonly HealthSample[]) => samples.reduce((sum, s) => sum + (s.value || 0), 0);

/** The device summary from the five queries' samples. */
export function buildHealthSummary(
  samples: Readonly<Record<(typeof HEALTH_DATA_TYPES)[number], readonly HealthSample[]>>,
  now: Date,
): HealthSummary {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const stepsToday = samples.steps.filter((s) => s.start !== undefined && new Date(s.start).getTime() >= midnight);
  const summary: HealthSummary = {
    updatedAt: now.toISOString(),
    steps: { today: roundHalfUp(sumOf(stepsToday)), weekAvg: roundHalfUp(sumOf(samples.steps) / 7) },
  };
  const energy = roundHalfUp(sumOf(samples.active_energy));
  if (energy > 0) summary.activeEnergy = { today: energy, unit: "kcal" };
  const heart = samples.heart_rate.at(-1);
  if (heart) summary.heartRate = { latest: roundHalfUp(heart.value || 0), unit: "bpm" };
  const weight = samples.weight.at(-1);
  if (weight) summary.weight = { value: roundHalfUp((weight.value || 0) * 10) / 10, unit: "kg" };
  const sleep = roundHalfUp(sumOf(samples.sleep) * 10) / 10;
  if (sleep > 0) summary.sleep = { durationHours: sleep };
  return summary;
}
