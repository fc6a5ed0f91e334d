// The user's missions: the programme catalogue, what they joined (community
// missions and programme enrolments) and the programmes matched to them.
import { Suspense, useEffect, useState } from "react";
import { okJson } from "../../lib/api-json.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { getVelmiToken, useHasAuthToken } from "../../lib/token-store.ts";
import { SignInLine } from "../../lib/ui/sign-in-line.tsx";
import { LazyEmptyState, LazyPageTabs } from "../../lib/ui/lazy.ts";
import { EnrolmentCard, JoinedMissionCard, MatchCard, Placeholders, ProgrammeCard } from "./mission-cards.tsx";
import {
  countMissions,
  listIn,
  type JoinedCommunityMission,
  type MissionMatch,
  type ProgrammeEnrolment,
  type ProgrammeMission,
} from "./mission-records.ts";

interface Lists {
  programmes: ProgrammeMission[];
  enrolments: ProgrammeEnrolment[];
  matches: MissionMatch[];
  community: JoinedCommunityMission[];
}

type TabId = "all" | "my" | "forYou";

function StatTile({ name, value, label }: { name: string; value: number; label: string }) {
  return (
    <div className="rounded-2xl border border-white/10 p-4">
      <p data-count={name} className="text-2xl font-semibold text-white">
        {value}
      </p>
      <p className="text-xs text-zinc-300">{label}</p>
    </div>
  );
}

export default function Missions() {
  const hasAccess = useHasAuthToken();
  // A change of the signed-in state loads everything afresh.
  return <MissionLists key={String(hasAccess)} hasAccess={hasAccess} />;
}

function MissionLists({ hasAccess }: { hasAccess: boolean }) {
  const t = useTranslations("missions");
  const canLoad = hasAccess || getVelmiToken() !== null;
  const [lists, setLists] = useState<Lists | null>(null);
  const [tab, setTab] = useState<TabId>("my");

  useEffect(() => {
    if (!canLoad) return;
    let live = true;
    void Promise.all([
      okJson("/missions/velmi/list"),
      okJson("/missions/velmi/mine"),
      okJson("/missions/velmi/matches"),
      okJson("/missions/mine"),
    ]).then(([list, mine, matches, community]) => {
      if (!live) return;
      setLists({
        programmes: listIn<ProgrammeMission>(list, "missions"),
        enrolments: listIn<ProgrammeEnrolment>(mine, "missions"),
        matches: listIn<MissionMatch>(matches, "matches"),
        community: listIn<JoinedCommunityMission>(community, "missions", null),
      });
    });
    return () => {
      live = false;
    };
  }, [canLoad]);

  const counts = lists && countMissions(lists.programmes, lists.enrolments, lists.matches, lists.community);
  const enrolledIds = new Set(lists?.enrolments.map((e) => String(e.missionId)));

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-2xl">
        <h1 className="text-2xl font-semibold text-white">{t("heading")}</h1>
        <p className="mt-2 mb-8 text-sm text-zinc-300">{t("subheading")}</p>
        {!hasAccess ? (
          <SignInLine link={t("signIn")} rest={t("signInPrompt")} />
        ) : !lists || !counts ? (
          <Placeholders heights={["h-28", "h-28", "h-28"]} />
        ) : (
          <Suspense fallback={null}>
            <LazyPageTabs
              tabs={[
                { id: "all", label: `${t("tabAll")} (${counts.all})` },
                { id: "my", label: `${t("tabMy")} (${counts.my})` },
                { id: "forYou", label: `${t("tabForYou")} (${counts.forYou})` },
              ]}
              active={tab}
              onChange={(id) => setTab(id as TabId)}
            />
            <div role="tabpanel" aria-label={t(tab === "all" ? "tabAll" : tab === "my" ? "tabMy" : "tabForYou")}>
              {tab === "all" &&
                (lists.programmes.length === 0 ? (
                  <LazyEmptyState title={t("noMissionsTitle")} description={t("noMissionsDesc")} />
                ) : (
                  <ul className="space-y-3">
                    {lists.programmes.map((m) => (
                      <li key={m.id}>
                        <ProgrammeCard mission={m} enrolled={enrolledIds.has(String(m.id))} />
                      </li>
                    ))}
                  </ul>
                ))}
              {tab === "my" &&
                (counts.my === 0 ? (
                  <LazyEmptyState
                    title={t("noMyMissionsTitle")}
                    description={t("noMyMissionsDesc")}
                    action={{ label: t("browseCountryMissions"), onClick: () => setTab("all") }}
                  />
                ) : (
                  <>
                    <div className="mb-4 grid grid-cols-2 gap-3">
                      <StatTile name="active" value={counts.active} label={t("statActive")} />
                      <StatTile name="completed" value={counts.completed} label={t("statCompleted")} />
                    </div>
                    <ul className="space-y-3">
                      {lists.community.map((m) => (
                        <li key={m.id}>
                          <JoinedMissionCard mission={m} />
                        </li>
                      ))}
                    </ul>
                    {lists.enrolments.length > 0 && (
                      <>
                        <h2 className="mt-8 mb-3 text-xs tracking-widest text-zinc-300 uppercase">
                          {t("govPrograms")}
                        </h2>
                        <ul className="space-y-3">
                          {lists.enrolments.map((e) => (
                            <li key={e.id}>
                              <EnrolmentCard enrolment={e} />
                            </li>
                          ))}
                        </ul>
                      </>
                    )}
                  </>
                ))}
              {tab === "forYou" &&
                (lists.matches.length === 0 ? (
                  <LazyEmptyState title={t("noRecsTitle")} description={t("noRecsDesc")} />
                ) : (
                  <ul className="space-y-3">
                    {lists.matches.map((m) => (
                      <li key={m.mission.id}>
                        <MatchCard match={m} />
                      </li>
                    ))}
                  </ul>
                ))}
            </div>
          </Suspense>
        )}
      </div>
    </main>
  );
}
