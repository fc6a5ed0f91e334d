// One programme of the catalogue in full, with a button to join or leave it.
import { Suspense, useEffect, useState, type ReactNode } from "react";
import { Link, useParams } from "react-router";
import { apiFetch } from "../../lib/api-client.ts";
import { okJson, refusalText } from "../../lib/api-json.ts";
import { getLocale, useTranslations } from "../../lib/i18n.tsx";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import { SignInLine } from "../../lib/ui/sign-in-line.tsx";
import { LazyEmptyState } from "../../lib/ui/lazy.ts";
import { Badge, DifficultyBadge, Placeholders, StatusBadge } from "./mission-cards.tsx";
import {
  capitalised,
  ENROLLED_BADGE,
  isEnrolledIn,
  listIn,
  programmeIn,
  type ProgrammeEnrolment,
  type ProgrammeMission,
} from "./mission-records.ts";

type Loaded =
  { state: "loading" } | { state: "missing" } | { state: "shown"; mission: ProgrammeMission; enrolled: boolean };

function longDate(value: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat(getLocale(), { year: "numeric", month: "short", day: "numeric" }).format(date);
}

function Fact({ label, wide, children }: { label: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={wide ? "col-span-2" : ""}>
      <dt className="text-[11px] tracking-wide text-zinc-400 uppercase">{label}</dt>
      <dd className="mt-0.5 text-sm text-white">{children}</dd>
    </div>
  );
}

export default function MissionDetail() {
  const { id = "" } = useParams();
  const signedIn = useHasAuthToken();
  // A new id or sign-in state starts the page afresh.
  return <Programme key={`${signedIn}:${id}`} id={id} signedIn={signedIn} />;
}

function Programme({ id, signedIn }: { id: string; signedIn: boolean }) {
  const t = useTranslations("missionDetail");
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!id || !signedIn) return;
    let live = true;
    void (async () => {
      // Both answers are needed: a failure of either shows the not-found state.
      const [programme, mine] = await Promise.all([
        okJson(`/missions/velmi/detail/${encodeURIComponent(id)}`),
        okJson("/missions/velmi/mine"),
      ]);
      if (!live) return;
      const mission = programmeIn(programme);
      if (!mission || mine === null) setLoaded({ state: "missing" });
      else
        setLoaded({
          state: "shown",
          mission,
          enrolled: isEnrolledIn(id, listIn<ProgrammeEnrolment>(mine, "missions")),
        });
    })();
    return () => {
      live = false;
    };
  }, [id, signedIn]);

  const change = async (leaving: boolean) => {
    if (loaded.state !== "shown" || getAccessToken() === null || busy) return;
    setError(null);
    setBusy(true);
    const generic = t("genericError");
    try {
      const response = await apiFetch(`/missions/gov/${encodeURIComponent(loaded.mission.id)}/join`, {
        method: leaving ? "DELETE" : "POST",
      });
      if (response.ok) {
        setLoaded((current) =>
          current.state === "shown"
            ? {
                ...current,
                enrolled: !leaving,
                mission: {
                  ...current.mission,
                  currentParticipants: Math.max(
                    0,
                    (Number(current.mission.currentParticipants) || 0) + (leaving ? -1 : 1),
                  ),
                },
              }
            : current,
        );
      } else {
        setError((await refusalText(response)) ?? generic);
      }
    } catch {
      setError(generic);
    } finally {
      setBusy(false);
    }
  };

  let body: ReactNode;
  if (!signedIn) {
    body = <SignInLine link={t("signIn")} rest={t("signInPrompt")} />;
  } else if (loaded.state === "loading") {
    body = <Placeholders heights={["h-8 w-2/3", "h-40", "h-24"]} />;
  } else if (loaded.state === "missing") {
    body = (
      <Suspense fallback={null}>
        <LazyEmptyState title={t("notFoundTitle")} description={t("notFoundDesc")} />
      </Suspense>
    );
  } else {
    const { mission, enrolled } = loaded;
    const closed = mission.status === "cancelled" || mission.status === "completed";
    body = (
      <article>
        <div className="flex flex-wrap gap-2">
          <StatusBadge status={mission.status} />
          <DifficultyBadge level={mission.difficultyLevel} />
          {enrolled && <Badge colour={ENROLLED_BADGE}>{t("enrolled")}</Badge>}
        </div>
        <h1 className="mt-3 text-2xl font-semibold text-white">{mission.title}</h1>
        <p className="mt-2 text-sm text-zinc-300">{mission.description}</p>
        <section className="mt-6 rounded-2xl border border-white/10 bg-white/[0.02] p-4">
          <h2 className="mb-3 text-sm font-medium text-white">{t("details")}</h2>
          <dl className="grid grid-cols-2 gap-4">
            <Fact label={t("participants")}>
              <span data-participants>
                {mission.currentParticipants} / {mission.maxParticipants}
              </span>
            </Fact>
            <Fact label={t("duration")}>{t("durationEstimated", { hours: mission.estimatedDuration })}</Fact>
            <Fact label={t("type")}>{capitalised(mission.missionType ?? "")}</Fact>
            <Fact label={t("location")}>{mission.location}</Fact>
            {mission.startDate && <Fact label={t("starts")}>{longDate(mission.startDate)}</Fact>}
            {mission.endDate && <Fact label={t("ends")}>{longDate(mission.endDate)}</Fact>}
            {mission.goalName && (
              <Fact label={t("goal")} wide>
                {mission.goalName}
              </Fact>
            )}
          </dl>
        </section>
        {error && (
          <p role="alert" className="mt-4 text-sm text-red-300">
            {error}
          </p>
        )}
        {enrolled ? (
          <button
            type="button"
            disabled={busy}
            onClick={() => void change(true)}
            className="mt-6 w-full rounded-full border border-white/25 py-3 text-sm text-white disabled:opacity-50"
          >
            {busy ? t("leaving") : t("leaveMission")}
          </button>
        ) : (
          <button
            type="button"
            disabled={busy || closed}
            onClick={() => void change(false)}
            className="mt-6 w-full rounded-full bg-white py-3 text-sm font-medium text-black disabled:bg-white/20 disabled:text-zinc-200"
          >
            {busy ? t("joining") : t("joinMission")}
          </button>
        )}
      </article>
    );
  }

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-2xl">
        <Link to="/missions" className="mb-6 inline-block text-sm text-zinc-300 hover:text-white">
          ← {t("missionsLink")}
        </Link>
        {body}
      </div>
    </main>
  );
}
