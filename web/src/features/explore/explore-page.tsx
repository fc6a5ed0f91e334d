// The user's memory as the companion sees it: the graph, the skill tree, missions and people.
import { Suspense, useRef, useState } from "react";
import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { getMetadata } from "../../lib/storage/metadata.ts";
import { SKILL_CATEGORIES, SKILL_DESCRIPTIONS } from "../../lib/skills/skill-taxonomy.ts";
import { SkillTree } from "../../lib/skills/skill-tree.tsx";
import { getAccessToken } from "../../lib/token-store.ts";
import { GraphCanvas, type GraphState } from "./graph-canvas.tsx";
import { NODE_COLORS, type GraphNode, type NodeKind } from "./memory-graph.ts";
import { fetchMissionLists, type MissionLists } from "./missions-data.ts";
import { MissionsView } from "./missions-view.tsx";

type View = "graph" | "skills" | "missions" | "people";

const LEGEND: [Exclude<NodeKind, "self">, string][] = [
  ["profile", "legendProfile"],
  ["person", "legendPeople"],
  ["place", "legendPlaces"],
  ["topic", "legendTopics"],
  ["org", "legendOrgs"],
  ["stat", "legendPatterns"],
];

/** The lower-cased names of the skills in the profile; null when the stored value cannot be read. */
async function profileSkillNames(): Promise<Set<string> | null> {
  try {
    const raw = await getMetadata("profile_skills");
    const list: unknown = raw === "" ? [] : JSON.parse(raw);
    if (!Array.isArray(list)) return null;
    return new Set(
      list.flatMap((e: unknown) =>
        e && typeof e === "object" && typeof (e as { name?: unknown }).name === "string"
          ? [(e as { name: string }).name.toLowerCase()]
          : [],
      ),
    );
  } catch {
    return null;
  }
}

export default function ExplorePage() {
  const t = useTranslations("explore");
  const [view, setView] = useState<View>("graph");
  const [graphState, setGraphState] = useState<GraphState>("building");
  const [hovered, setHovered] = useState<GraphNode | null>(null);
  const [skills, setSkills] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<{ name: string; category: string } | null>(null);
  const [lists, setLists] = useState<MissionLists | null>(null);
  const [loadingMissions, setLoadingMissions] = useState(false);
  const fetching = useRef(false);

  const open = (next: View) => {
    setView(next);
    if (next === "skills") void profileSkillNames().then((names) => names && setSkills(names));
    if (next === "missions" && getAccessToken() && !lists && !fetching.current) {
      fetching.current = true;
      setLoadingMissions(true);
      fetchMissionLists()
        .then(setLists, () => {}) // a failure keeps nothing: the next opening asks again
        .finally(() => {
          fetching.current = false;
          setLoadingMissions(false);
        });
    }
  };

  const category = selected && SKILL_CATEGORIES.find((c) => c.name === selected.category);
  const views: [View, string][] = [
    ["graph", t("viewGraph")],
    ["skills", t("viewSkills")],
    ["missions", t("viewMissions")],
    ["people", t("viewPeople")],
  ];
  return (
    <main
      data-graph-state={graphState}
      className="fixed inset-x-0 bottom-0 overflow-hidden bg-black text-zinc-200"
      style={{ top: "var(--titlebar-height, 0px)" }}
    >
      <div className={`absolute inset-0 transition-opacity ${view === "graph" ? "" : "opacity-[0.12]"}`}>
        <GraphCanvas interactive={view === "graph"} label={t("tagline")} onState={setGraphState} onHover={setHovered} />
      </div>

      {view === "graph" && (
        <>
          <div className="pointer-events-none absolute top-20 left-5 sm:left-8">
            <h1 className="text-xl font-semibold text-white">{t("title")}</h1>
            <p className="mt-1 text-xs text-zinc-400">{t("tagline")}</p>
          </div>
          {graphState === "building" && (
            <p className="absolute inset-x-0 top-1/2 animate-pulse text-center text-xs tracking-widest text-zinc-400 uppercase">
              {t("mapping")}
            </p>
          )}
          {graphState === "empty" && (
            <div className="absolute inset-x-0 top-1/2 -translate-y-1/2 px-6 text-center">
              <p className="text-sm text-zinc-300">{t("emptyTitle")}</p>
              <p className="mt-2 text-xs text-zinc-400">{t("emptyHint")}</p>
            </div>
          )}
          <ul className="absolute bottom-24 left-5 space-y-1 sm:left-8" aria-label={t("legend")}>
            {LEGEND.map(([kind, key]) => (
              <li key={kind} className="flex items-center gap-2 text-[11px] text-zinc-400">
                <span
                  aria-hidden="true"
                  className="h-2 w-2 rounded-full"
                  style={{ background: NODE_COLORS[kind], boxShadow: `0 0 6px ${NODE_COLORS[kind]}` }}
                />
                {t(key)}
              </li>
            ))}
          </ul>
          <div data-hover-info className="absolute right-5 bottom-24 max-w-[45%] text-end sm:right-8">
            {hovered ? (
              <>
                <p className="truncate text-sm text-white">{hovered.label}</p>
                {hovered.sublabel && <p className="text-xs text-zinc-400 capitalize">{hovered.sublabel}</p>}
                <p className="text-[10px] tracking-widest text-zinc-400 uppercase">
                  {hovered.kind === "self" ? t("kindYou") : hovered.kind}
                </p>
              </>
            ) : (
              <p className="text-[11px] text-zinc-400">{t("hoverHint")}</p>
            )}
          </div>
        </>
      )}

      {view !== "graph" && (
        <section className="absolute inset-x-0 top-0 bottom-20 overflow-y-auto px-5 pt-20 pb-6 sm:px-8">
          <div className="mx-auto max-w-2xl">
            {view === "skills" && (
              <>
                <h1 className="text-xl font-semibold text-white">{t("skillTitle")}</h1>
                <p className="mt-1 text-xs text-zinc-400">{t("skillHint")}</p>
                <div className="mt-4">
                  <SkillTree
                    userSkillNames={skills}
                    selectedSkill={selected?.name ?? null}
                    onSkillClick={(name, cat) => setSelected({ name, category: cat })}
                    onBackgroundClick={() => setSelected(null)}
                    maxWidth="min(100%, calc((100vh - var(--titlebar-height, 0px) - 150px) * 560 / 470))"
                  />
                </div>
                {selected && (
                  <div className="mt-4 rounded-2xl border border-white/10 bg-zinc-950 p-4">
                    <div className="flex items-start justify-between gap-3">
                      <div>
                        <p
                          className="flex items-center gap-2 text-xs"
                          style={{ color: category?.color ?? "rgba(255,255,255,0.4)" }}
                        >
                          <span
                            aria-hidden="true"
                            className="h-2 w-2 rounded-full"
                            style={{ background: "currentColor" }}
                          />
                          {selected.category}
                        </p>
                        {skills.has(selected.name.toLowerCase()) && (
                          <p className="mt-1 text-xs text-emerald-300">{t("inProfile")}</p>
                        )}
                        <h2 className="mt-2 text-base text-white">{selected.name}</h2>
                        {SKILL_DESCRIPTIONS[selected.name] && (
                          <p className="mt-1 text-sm text-zinc-300">{SKILL_DESCRIPTIONS[selected.name]}</p>
                        )}
                      </div>
                      <button type="button" onClick={() => setSelected(null)} className="text-xs text-zinc-400">
                        {t("close")}
                      </button>
                    </div>
                  </div>
                )}
              </>
            )}
            {view === "missions" && (
              <>
                <h1 className="text-xl font-semibold text-white">{t("missionsTitle")}</h1>
                <p className="mt-1 mb-5 text-xs text-zinc-400">{t("missionsHint")}</p>
                {getAccessToken() ? (
                  <Suspense fallback={null}>
                    <MissionsView lists={lists} loading={loadingMissions} />
                  </Suspense>
                ) : (
                  <p className="text-sm text-zinc-300">
                    <Link to="/signin" className="text-white underline">
                      {t("signIn")}
                    </Link>{" "}
                    {t("signInSuffix")}
                  </p>
                )}
              </>
            )}
            {view === "people" && (
              <div className="pt-16 text-center">
                <h1 className="text-xl font-semibold text-white">{t("peopleTitle")}</h1>
                <p className="mt-2 text-sm text-zinc-400">{t("peopleHint")}</p>
              </div>
            )}
          </div>
        </section>
      )}

      <nav aria-label={t("views")} className="absolute inset-x-0 bottom-0 flex justify-center gap-6 pb-6">
        {views.map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-pressed={view === id}
            onClick={() => open(id)}
            className={`relative px-2 py-1 text-xs tracking-widest uppercase ${view === id ? "text-white" : "text-zinc-400"}`}
          >
            {label}
            {view === id && (
              <span
                aria-hidden="true"
                className="absolute -bottom-1 left-1/2 h-1 w-1 -translate-x-1/2 rounded-full bg-white"
              />
            )}
          </button>
        ))}
      </nav>
    </main>
  );
}
