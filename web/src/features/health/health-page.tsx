// The user's health in one place: device data where the platform has it, goals with a score,
// records kept by hand, and the clinical records the service holds.
import { Suspense, useState, type ReactNode } from "react";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { LazyEmptyState } from "../../lib/ui/lazy.ts";
import {
  clinicalSummaryText,
  formatDate,
  goalCounts,
  goalProgress,
  groupClinical,
  HEALTH_RECORD_TYPES,
  healthScore,
  isAppleDevice,
  isAppleShell,
  scoreColor,
  type HealthGoal,
  type HealthRecord,
  type HealthSummary,
} from "./health-data.ts";
import { useHealth } from "./use-health.ts";

type T = ReturnType<typeof useTranslations>;

const FIELD =
  "w-full rounded-lg border border-white/15 bg-white/5 px-3 py-2 text-sm text-white placeholder:text-zinc-400 focus:border-white/40 focus:ring-0";
const PRIMARY = "rounded-lg bg-white px-4 py-2 text-sm font-medium text-black disabled:opacity-40";
const TILE = "rounded-2xl border border-white/10 bg-zinc-950/60 p-4";
const RECORD_TYPE_COLORS: Readonly<Record<string, string>> = {
  vaccination: "bg-emerald-400/10 text-emerald-300",
  checkup: "bg-blue-400/10 text-blue-300",
  insurance: "bg-violet-400/10 text-violet-300",
  prescription: "bg-amber-400/10 text-amber-300",
  test: "bg-teal-400/10 text-teal-300",
};
const CLINICAL_TYPE_COLORS: Readonly<Record<string, string>> = {
  consultation: "bg-blue-400/10 text-blue-300",
  lab_result: "bg-violet-400/10 text-violet-300",
  prescription: "bg-amber-400/10 text-amber-300",
  imaging: "bg-teal-400/10 text-teal-300",
  procedure: "bg-rose-400/10 text-rose-300",
  vaccination: "bg-emerald-400/10 text-emerald-300",
  vital_signs: "bg-red-400/10 text-red-300",
};
const STATUS_COLORS: Readonly<Record<string, string>> = {
  active: "text-emerald-300",
  completed: "text-blue-300",
  pending: "text-amber-300",
  expired: "text-red-300",
};
const RECORD_LABELS: Readonly<Record<string, string>> = Object.fromEntries(HEALTH_RECORD_TYPES);
const pick = (table: Readonly<Record<string, string>>, key: string) =>
  Object.hasOwn(table, key) ? table[key]! : "bg-white/5 text-zinc-200";

interface GoalForm {
  name: string;
  description?: string;
  target: string;
  unit: string;
}
interface RecordForm {
  type: string;
  title: string;
  provider: string;
  date: string;
  description: string;
}
const EMPTY_GOAL: GoalForm = { name: "", target: "", unit: "" };
const EMPTY_RECORD: RecordForm = { type: "", title: "", provider: "", date: "", description: "" };

function Pulse({ count, className = "h-20" }: { count: number; className?: string }) {
  return (
    <>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} aria-hidden="true" className={`${className} animate-pulse rounded-2xl bg-white/5`} />
      ))}
    </>
  );
}

function Section({
  id,
  title,
  action,
  children,
}: {
  id: string;
  title: string;
  action?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section aria-labelledby={id} className="mt-10">
      <div className="mb-3 flex items-center justify-between">
        <h2 id={id} className="text-xs tracking-widest text-zinc-400 uppercase">
          {title}
        </h2>
        {action}
      </div>
      {children}
    </section>
  );
}

function Tile({
  label,
  value,
  unit,
  second,
  accent = "",
}: {
  label: string;
  value?: string;
  unit?: string;
  second?: string;
  accent?: string;
}) {
  const t = useTranslations("health");
  const shown = value !== undefined && value !== "";
  return (
    <div className={TILE} data-tile={label}>
      <p className="text-xs text-zinc-400">{label}</p>
      {shown ? (
        <>
          <p className={`mt-1 text-xl font-semibold ${accent}`}>
            {value} {unit && <span className="text-xs font-normal text-zinc-400">{unit}</span>}
          </p>
          {second && <p className="mt-1 text-xs text-zinc-400">{second}</p>}
        </>
      ) : (
        <p className="mt-1 text-sm text-zinc-400">{t("noData")}</p>
      )}
    </div>
  );
}

const num = (value: number | undefined, digits?: number, locale?: string) =>
  value === undefined ? undefined : digits === undefined ? value.toLocaleString(locale) : value.toFixed(digits);

export default function HealthPage() {
  const t = useTranslations("health");
  const locale = useLocale();
  const data = useHealth();
  const [goalOpen, setGoalOpen] = useState(false);
  const [recordOpen, setRecordOpen] = useState(false);
  const [goalForm, setGoalForm] = useState<GoalForm>(EMPTY_GOAL);
  const [recordForm, setRecordForm] = useState<RecordForm>(EMPTY_RECORD);

  const heading = (
    <>
      <h1 className="text-2xl font-semibold">{t("title")}</h1>
      <p className="mt-2 text-sm text-zinc-400">{t("subtitle")}</p>
    </>
  );
  if (!data.signedIn) {
    return (
      <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
        <div className="mx-auto max-w-3xl">
          {heading}
          <p className="mt-8 text-sm text-zinc-300">{t("signInPrompt")}</p>
        </div>
      </main>
    );
  }

  const apple = isAppleShell();
  const notice = apple ? t("hkAskRead") : isAppleDevice() ? t("hkDownload") : t("hkAppleOnly");
  const summary: HealthSummary | null = data.summary;
  const device = (show: boolean, tiles: ReactNode, placeholders: number) =>
    !data.deviceLoaded ? (
      <div className="grid grid-cols-2 gap-3">
        <Pulse count={placeholders} />
      </div>
    ) : apple && show ? (
      <div className="grid grid-cols-2 gap-3">{tiles}</div>
    ) : (
      <p className="rounded-2xl border border-white/10 p-4 text-sm text-zinc-400" data-device-notice>
        {notice}
      </p>
    );

  const { total, completed } = goalCounts(data.goals);
  const score = healthScore(data.goals);

  const saveGoal = () => {
    if (!goalForm.name.trim()) return;
    const goal: HealthGoal = { id: String(Date.now()), name: goalForm.name, current_value: 0, progress: 0 };
    if (goalForm.description !== undefined) goal.description = goalForm.description;
    if (goalForm.target) goal.target = goalForm.target;
    if (goalForm.unit) goal.unit = goalForm.unit;
    data.saveGoals([...data.goals, goal]);
    setGoalForm(EMPTY_GOAL);
    setGoalOpen(false);
  };
  const saveRecord = () => {
    if (!recordForm.title || !recordForm.type || !recordForm.date) return;
    const record: HealthRecord = {
      id: String(Date.now()),
      type: recordForm.type,
      title: recordForm.title,
      date: recordForm.date,
      status: "active",
      description: recordForm.description,
    };
    if (recordForm.provider) record.provider = recordForm.provider;
    data.saveRecords([record, ...data.records]);
    setRecordForm(EMPTY_RECORD);
    setRecordOpen(false);
  };

  const toggle = (open: boolean, set: (v: boolean) => void, label: string) => (
    <button
      type="button"
      onClick={() => set(!open)}
      aria-label={open ? undefined : `${t("add")} ${label}`}
      className="rounded text-xs text-zinc-300 hover:text-white"
    >
      {open ? t("cancel") : t("add")}
    </button>
  );

  return (
    <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
      <div className="mx-auto max-w-3xl">
        {heading}
        {!data.mounted ? (
          <div className="mt-8 space-y-3">
            <Pulse count={6} className="h-16" />
          </div>
        ) : (
          <>
            {score !== null && (
              <section className={`${TILE} mt-8 flex items-center gap-5`} aria-label={t("healthScore")}>
                <svg
                  viewBox="0 0 96 96"
                  className="h-24 w-24 shrink-0"
                  role="img"
                  aria-label={`${t("score")} ${score}`}
                >
                  <circle cx="48" cy="48" r="36" fill="none" stroke="rgba(255,255,255,0.08)" strokeWidth="8" />
                  <circle
                    cx="48"
                    cy="48"
                    r="36"
                    fill="none"
                    stroke={scoreColor(score)}
                    strokeWidth="8"
                    strokeLinecap="round"
                    strokeDasharray={`${(score / 100) * 2 * Math.PI * 36} ${2 * Math.PI * 36}`}
                    transform="rotate(-90 48 48)"
                  />
                  <text x="48" y="54" textAnchor="middle" fill="white" fontSize="20" fontWeight="600">
                    {score}
                  </text>
                </svg>
                <div>
                  <p className="text-base font-medium">{t("healthScore")}</p>
                  <p className="text-sm text-zinc-300">{t("goalsCompleted", { completed, total })}</p>
                  <p className="text-xs text-zinc-400">{t("basedOnProgress")}</p>
                </div>
              </section>
            )}

            <Section id="health-vitals" title={t("vitals")}>
              {device(
                summary !== null,
                <>
                  <Tile
                    label={t("heartRate")}
                    value={num(summary?.heartRate?.latest)}
                    unit={summary?.heartRate?.unit ?? "bpm"}
                    second={
                      summary?.heartRate?.restingAvg !== undefined
                        ? t("restingAvg", { value: summary.heartRate.restingAvg })
                        : undefined
                    }
                    accent="text-rose-300"
                  />
                  <Tile
                    label={t("bloodPressure")}
                    value={
                      summary?.bloodPressure?.systolic && summary.bloodPressure.diastolic
                        ? `${summary.bloodPressure.systolic}/${summary.bloodPressure.diastolic}`
                        : undefined
                    }
                    unit={summary?.bloodPressure?.unit ?? "mmHg"}
                  />
                  <Tile label={t("weight")} value={num(summary?.weight?.value)} unit={summary?.weight?.unit ?? "kg"} />
                  <Tile label={t("bmi")} value={num(summary?.bmi?.value, 1)} accent={bmiColor(summary?.bmi?.value)} />
                </>,
                4,
              )}
              {apple && data.deviceLoaded && (
                <p className="mt-2 text-xs text-zinc-400">
                  {summary?.updatedAt
                    ? t("updated", { date: new Date(summary.updatedAt).toLocaleString(locale) })
                    : summary === null
                      ? t("askPopulate")
                      : ""}
                </p>
              )}
            </Section>
            <Section id="health-activity" title={t("activity")}>
              {device(
                summary !== null,
                <>
                  <Tile
                    label={t("stepsToday")}
                    value={num(summary?.steps?.today, undefined, locale)}
                    second={
                      summary?.steps?.weekAvg !== undefined
                        ? t("sevenDayAvg", { value: summary.steps.weekAvg.toLocaleString(locale) })
                        : undefined
                    }
                    accent="text-blue-300"
                  />
                  <Tile
                    label={t("distance")}
                    value={num(summary?.distance?.today, 2)}
                    unit={summary?.distance?.unit ?? "km"}
                  />
                  <Tile
                    label={t("activeEnergy")}
                    value={
                      summary?.activeEnergy?.today !== undefined
                        ? String(Math.round(summary.activeEnergy.today))
                        : undefined
                    }
                    unit={summary?.activeEnergy?.unit ?? "kcal"}
                    accent="text-orange-300"
                  />
                </>,
                3,
              )}
            </Section>
            <Section id="health-sleep" title={t("sleep")}>
              {device(
                summary?.sleep !== undefined,
                <>
                  <Tile
                    label={t("sleepDuration")}
                    value={num(summary?.sleep?.durationHours, 1)}
                    unit="hrs"
                    accent={sleepColor(summary?.sleep?.durationHours)}
                  />
                  <Tile label={t("quality")} value={summary?.sleep?.quality} />
                  <Tile label={t("bedtime")} value={summary?.sleep?.bedtime} />
                  <Tile label={t("wakeTime")} value={summary?.sleep?.waketime} />
                </>,
                4,
              )}
            </Section>

            <Section id="health-goals" title={t("goals")} action={toggle(goalOpen, setGoalOpen, t("goals"))}>
              {goalOpen && (
                <div className={`${TILE} mb-3 space-y-2`} data-goal-form>
                  <input
                    aria-label={t("goalNamePlaceholder")}
                    placeholder={t("goalNamePlaceholder")}
                    className={FIELD}
                    value={goalForm.name}
                    onChange={(e) => setGoalForm({ ...goalForm, name: e.target.value })}
                  />
                  <input
                    aria-label={t("descriptionPlaceholder")}
                    placeholder={t("descriptionPlaceholder")}
                    className={FIELD}
                    value={goalForm.description ?? ""}
                    onChange={(e) => setGoalForm({ ...goalForm, description: e.target.value })}
                  />
                  <div className="flex gap-2">
                    <input
                      aria-label={t("targetPlaceholder")}
                      placeholder={t("targetPlaceholder")}
                      className={FIELD}
                      value={goalForm.target}
                      onChange={(e) => setGoalForm({ ...goalForm, target: e.target.value })}
                    />
                    <input
                      aria-label={t("unitPlaceholder")}
                      placeholder={t("unitPlaceholder")}
                      className={FIELD}
                      value={goalForm.unit}
                      onChange={(e) => setGoalForm({ ...goalForm, unit: e.target.value })}
                    />
                  </div>
                  <button type="button" className={PRIMARY} disabled={!goalForm.name.trim()} onClick={saveGoal}>
                    {t("saveGoal")}
                  </button>
                </div>
              )}
              {data.goals.length === 0 && !goalOpen ? (
                <p className="text-sm text-zinc-400">{t("noGoals")}</p>
              ) : (
                <ul className="space-y-2">
                  {data.goals.map((goal) => (
                    <GoalCard
                      key={goal.id}
                      t={t}
                      goal={goal}
                      onRemove={() => data.saveGoals(data.goals.filter((g) => g.id !== goal.id))}
                    />
                  ))}
                </ul>
              )}
            </Section>

            <Section id="health-records" title={t("records")} action={toggle(recordOpen, setRecordOpen, t("records"))}>
              {recordOpen && (
                <div className={`${TILE} mb-3 space-y-2`} data-record-form>
                  <select
                    aria-label={t("typePlaceholder")}
                    className={FIELD}
                    value={recordForm.type}
                    onChange={(e) => setRecordForm({ ...recordForm, type: e.target.value })}
                  >
                    <option value="">{t("typePlaceholder")}</option>
                    {HEALTH_RECORD_TYPES.map(([type, label]) => (
                      <option key={type} value={type}>
                        {label}
                      </option>
                    ))}
                  </select>
                  <input
                    aria-label={t("titlePlaceholder")}
                    placeholder={t("titlePlaceholder")}
                    className={FIELD}
                    value={recordForm.title}
                    onChange={(e) => setRecordForm({ ...recordForm, title: e.target.value })}
                  />
                  <input
                    aria-label={t("providerPlaceholder")}
                    placeholder={t("providerPlaceholder")}
                    className={FIELD}
                    value={recordForm.provider}
                    onChange={(e) => setRecordForm({ ...recordForm, provider: e.target.value })}
                  />
                  <input
                    aria-label={t("descriptionPlaceholder")}
                    placeholder={t("descriptionPlaceholder")}
                    className={FIELD}
                    value={recordForm.description}
                    onChange={(e) => setRecordForm({ ...recordForm, description: e.target.value })}
                  />
                  <input
                    type="date"
                    aria-label={t("date")}
                    className={`${FIELD} [color-scheme:dark]`}
                    value={recordForm.date}
                    onChange={(e) => setRecordForm({ ...recordForm, date: e.target.value })}
                  />
                  <button
                    type="button"
                    className={PRIMARY}
                    disabled={!recordForm.title || !recordForm.type || !recordForm.date}
                    onClick={saveRecord}
                  >
                    {t("saveRecord")}
                  </button>
                </div>
              )}
              {data.records.length === 0 && !recordOpen ? (
                <Suspense fallback={null}>
                  <LazyEmptyState title={t("noRecordsTitle")} description={t("noRecordsDesc")} />
                </Suspense>
              ) : (
                <ul className="space-y-2">
                  {data.records.map((record) => (
                    <RecordCard
                      key={record.id}
                      t={t}
                      locale={locale}
                      record={record}
                      onRemove={() => data.saveRecords(data.records.filter((r) => r.id !== record.id))}
                    />
                  ))}
                </ul>
              )}
            </Section>

            <Section id="health-clinical" title={t("clinicalRecords")}>
              {!data.clinicalLoaded ? (
                <div className="space-y-2">
                  <Pulse count={3} className="h-16" />
                </div>
              ) : data.clinical.length === 0 ? (
                <Suspense fallback={null}>
                  <LazyEmptyState title={t("noClinicalTitle")} description={t("noClinicalDesc")} />
                </Suspense>
              ) : (
                <div className="space-y-5">
                  {groupClinical(data.clinical).map((group) => (
                    <div key={group.type} data-clinical-group={group.type}>
                      <h3 className="mb-2 text-sm text-zinc-300">{group.label}</h3>
                      <ul className="space-y-2">
                        {group.records.map((record) => {
                          const line = clinicalSummaryText(record.content);
                          return (
                            <li key={record.id} className={TILE} data-clinical={record.id}>
                              <div className="flex flex-wrap items-center gap-2 text-xs">
                                <span
                                  className={`rounded-full px-2 py-0.5 ${pick(CLINICAL_TYPE_COLORS, record.recordType)}`}
                                >
                                  {group.label}
                                </span>
                                {record.icdCodes && record.icdCodes.length > 0 && (
                                  <span className="text-zinc-400">{record.icdCodes.slice(0, 2).join(", ")}</span>
                                )}
                                <span className="ms-auto text-zinc-400">
                                  {formatDate(record.createdAt, locale, {
                                    year: "numeric",
                                    month: "short",
                                    day: "numeric",
                                  })}
                                </span>
                              </div>
                              <p className="mt-2 text-sm font-medium">{record.title}</p>
                              {line && (
                                <p className="mt-1 truncate text-xs text-zinc-400" data-summary>
                                  {line}
                                </p>
                              )}
                            </li>
                          );
                        })}
                      </ul>
                    </div>
                  ))}
                </div>
              )}
            </Section>
          </>
        )}
      </div>
    </main>
  );
}

function bmiColor(bmi: number | undefined): string {
  if (bmi === undefined) return "";
  if (bmi < 18.5) return "text-amber-300";
  if (bmi < 25) return "text-emerald-300";
  if (bmi < 30) return "text-amber-300";
  return "text-red-300";
}

function sleepColor(hours: number | undefined): string {
  if (hours === undefined) return "";
  if (hours >= 7) return "text-emerald-300";
  if (hours >= 6) return "text-amber-300";
  return "text-red-300";
}

function GoalCard({ t, goal, onRemove }: { t: T; goal: HealthGoal; onRemove: () => void }) {
  const progress = goalProgress(goal);
  return (
    <li className={`${TILE} group`} data-goal={goal.id}>
      <div className="flex items-center gap-2">
        <p className="text-sm font-medium">{goal.name ?? ""}</p>
        <span className="ms-auto text-xs text-zinc-300">{progress}%</span>
        <button
          type="button"
          onClick={onRemove}
          className="rounded text-xs text-zinc-400 opacity-0 group-hover:opacity-100 hover:text-red-300 focus-visible:opacity-100"
        >
          {t("remove")}
        </button>
      </div>
      {goal.description && <p className="mt-1 text-xs text-zinc-400">{goal.description}</p>}
      <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/5">
        <div className="h-full" style={{ width: `${progress}%`, backgroundColor: scoreColor(progress) }} />
      </div>
      {goal.current_value !== undefined && goal.target && (
        <p className="mt-1 text-xs text-zinc-400">
          {goal.current_value} / {goal.target} {goal.unit ?? ""}
        </p>
      )}
    </li>
  );
}

function RecordCard({
  t,
  locale,
  record,
  onRemove,
}: {
  t: T;
  locale: string;
  record: HealthRecord;
  onRemove: () => void;
}) {
  return (
    <li className={`${TILE} group`} data-record={record.id}>
      <div className="flex flex-wrap items-center gap-2 text-xs">
        <span className={`rounded-full px-2 py-0.5 ${pick(RECORD_TYPE_COLORS, record.type)}`}>
          {RECORD_LABELS[record.type] ?? record.type}
        </span>
        <span className={pick(STATUS_COLORS, record.status)}>{record.status}</span>
        <button
          type="button"
          onClick={onRemove}
          className="ms-auto rounded text-xs text-zinc-400 opacity-0 group-hover:opacity-100 hover:text-red-300 focus-visible:opacity-100"
        >
          {t("remove")}
        </button>
      </div>
      <p className="mt-2 text-sm font-medium">{record.title}</p>
      {record.provider && <p className="text-xs text-zinc-300">{record.provider}</p>}
      {record.description && <p className="text-xs text-zinc-400">{record.description}</p>}
      <p className="mt-1 text-xs text-zinc-400" data-date>
        {formatDate(record.date, locale)}
        {record.nextDue && ` · ${t("next")} ${formatDate(record.nextDue, locale)}`}
      </p>
      {(record.dosage || record.frequency) && (
        <p className="text-xs text-zinc-400">{[record.dosage, record.frequency].filter(Boolean).join(" · ")}</p>
      )}
    </li>
  );
}
