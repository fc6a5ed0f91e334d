// A private mood journal on this device: a mood and a note at a time, its figures, the list, and
// the recent moods drawn by the body as a wave.
import { Suspense, useEffect, useMemo, useState } from "react";
import { buildDataVizPositions } from "../../lib/body/data-views.ts";
import { getLocale } from "../../lib/i18n.tsx";
import { ConfirmPrompt } from "../../lib/ui/confirm-prompt.tsx";
import { LazyEmptyState, LazyParticleOrb } from "../../lib/ui/lazy.ts";
import {
  addMoodEntry,
  clearMoodEntries,
  daysBefore,
  loadMoodEntries,
  moodSeries,
  moodStats,
  parseTags,
  reflectionPromptFor,
  relativeTime,
  startOfDay,
  type MoodEntry,
} from "./journal.ts";
import { MOOD_FACES, useWellbeingText, type WellbeingTextKey } from "./texts.ts";

const SERIES_LENGTH = 30;
const SAVED_MS = 1800;
const WAVE_COLOR = [0.04, 0.16, 0.05] as const;
const CARD = "rounded-2xl border border-white/10 bg-zinc-950/60 p-5";
const FIELD =
  "mt-1 w-full rounded-lg border border-white/15 bg-white/5 px-3 py-2 text-sm text-white placeholder:text-zinc-400 focus:border-white/40 focus:ring-0";

const moodKey = (mood: number) => `mood${mood}` as WellbeingTextKey;

export default function WellbeingPage() {
  const text = useWellbeingText();
  const [entries, setEntries] = useState<MoodEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [mood, setMood] = useState(3);
  const [note, setNote] = useState("");
  const [tags, setTags] = useState("");
  const [saved, setSaved] = useState(false);
  const [promptOffset, setPromptOffset] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    let live = true;
    void loadMoodEntries().then((read) => {
      if (!live) return;
      setEntries(read);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const series = useMemo(() => moodSeries(entries, SERIES_LENGTH), [entries]);
  const positions = useMemo(
    () => (series.length > 0 ? buildDataVizPositions({ kind: "wave", values: series }) : null),
    [series],
  );
  const stats = useMemo(() => moodStats(entries, now), [entries, now]);

  const dayLabel = (day: number) => {
    if (day === startOfDay(now)) return text("today");
    if (day === daysBefore(now, 1)) return text("yesterday");
    return new Date(day).toLocaleDateString(getLocale(), { month: "short", day: "numeric" });
  };
  const dayFigure = (pick: { day: number; mean: number } | null) =>
    pick ? `${dayLabel(pick.day)} · ${pick.mean.toFixed(1)}` : text("noData");

  const add = async () => {
    const entry: MoodEntry = { ts: Date.now(), mood };
    const typedNote = note.trim();
    if (typedNote) entry.note = typedNote;
    const typedTags = parseTags(tags);
    if (typedTags.length > 0) entry.tags = typedTags;
    try {
      setEntries(await addMoodEntry(entries, entry));
    } catch {
      return;
    }
    setNow(Date.now());
    setNote("");
    setTags("");
    setMood(3);
    setSaved(true);
  };

  const answerClear = async (yes: boolean) => {
    setConfirming(false);
    if (!yes) return;
    try {
      setEntries(await clearMoodEntries());
      setNow(Date.now());
    } catch {
      // the journal stays as it was
    }
  };

  return (
    <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
      <div className="mx-auto max-w-2xl space-y-6">
        <header>
          <h1 className="text-2xl font-semibold">{text("title")}</h1>
          <p className="mt-2 text-sm text-zinc-400">{text("subtitle")}</p>
        </header>

        <section className={CARD} aria-labelledby="wellbeing-prompt">
          <div className="flex items-center justify-between gap-3">
            <h2 id="wellbeing-prompt" className="text-xs tracking-widest text-zinc-400 uppercase">
              {text("promptLabel")}
            </h2>
            <button
              type="button"
              aria-label={text("promptCta")}
              title={text("promptCta")}
              onClick={() => setPromptOffset((o) => o + 1)}
              className="rounded-full px-2 text-lg text-zinc-300 hover:text-white"
            >
              ↻
            </button>
          </div>
          <p className="mt-3 text-base text-zinc-100" data-prompt>
            {reflectionPromptFor(now, promptOffset)}
          </p>
        </section>

        <section aria-labelledby="wellbeing-trend">
          <div className="relative h-56 overflow-hidden rounded-2xl bg-black ring-1 ring-white/10" data-trend>
            {positions ? (
              <Suspense fallback={<div className="absolute inset-0 bg-black" />}>
                <LazyParticleOrb
                  state="idle"
                  shape="data-viz"
                  customPositions={positions}
                  color={WAVE_COLOR}
                  particleCount={4000}
                />
              </Suspense>
            ) : (
              <p className="absolute inset-0 flex items-center justify-center px-6 text-center text-sm text-zinc-400">
                {text("trendEmpty")}
              </p>
            )}
          </div>
          <h2 id="wellbeing-trend" className="mt-3 text-sm font-medium">
            {text("trendTitle")}
          </h2>
          {series.length > 0 && <p className="text-xs text-zinc-400">{text("trendHint", { n: series.length })}</p>}
        </section>

        <dl className="grid grid-cols-3 gap-3">
          <Figure label={text("statAverage")} value={stats.total > 0 ? stats.averageMood.toFixed(1) : text("noData")} />
          <Figure
            label={text("statStreak")}
            value={stats.streak > 0 ? text("streakUnit", { n: stats.streak }) : text("noData")}
          />
          <Figure label={text("statTotal")} value={String(stats.total)} />
        </dl>
        <dl className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <Figure label={text("statBest")} value={dayFigure(stats.bestDay)} />
          <Figure label={text("statWorst")} value={dayFigure(stats.worstDay)} />
        </dl>

        <section className={CARD} aria-labelledby="wellbeing-form">
          <h2 id="wellbeing-form" className="text-sm font-medium">
            {text("moodLabel")}
          </h2>
          <div className="mt-3 grid grid-cols-5 gap-2">
            {MOOD_FACES.map((face, i) => (
              <button
                key={face}
                type="button"
                aria-pressed={mood === i + 1}
                onClick={() => setMood(i + 1)}
                className={`flex flex-col items-center gap-1 rounded-xl border px-1 py-2 text-xs ${
                  mood === i + 1 ? "border-white/60 bg-white/10 text-white" : "border-white/10 text-zinc-300"
                }`}
              >
                <span aria-hidden="true" className="text-2xl">
                  {face}
                </span>
                {text(moodKey(i + 1))}
              </button>
            ))}
          </div>
          <label className="mt-4 block text-xs text-zinc-300">
            {text("noteLabel")}
            <textarea
              rows={2}
              value={note}
              placeholder={text("notePlaceholder")}
              onChange={(e) => setNote(e.target.value)}
              className={FIELD}
            />
          </label>
          <label className="mt-3 block text-xs text-zinc-300">
            {text("tagsLabel")}
            <input
              value={tags}
              placeholder={text("tagsPlaceholder")}
              onChange={(e) => setTags(e.target.value)}
              className={FIELD}
            />
          </label>
          <div className="mt-4 flex items-center gap-3">
            <button
              type="button"
              onClick={() => void add()}
              className="rounded-lg bg-white px-4 py-2 text-sm font-medium text-black hover:bg-zinc-200"
            >
              {text("addEntry")}
            </button>
            <span role="status" className="text-sm text-emerald-400">
              {saved ? text("saved") : ""}
            </span>
          </div>
        </section>

        <section aria-labelledby="wellbeing-history">
          <div className="mb-3 flex items-center justify-between">
            <h2 id="wellbeing-history" className="text-sm font-medium">
              {text("historyTitle")}
            </h2>
            {entries.length > 0 && (
              <button
                type="button"
                onClick={() => setConfirming(true)}
                className="rounded text-xs text-zinc-300 hover:text-red-400"
              >
                {text("clearAll")}
              </button>
            )}
          </div>
          {!loaded ? (
            <div className="space-y-2" aria-hidden="true">
              {[0, 1, 2].map((i) => (
                <div key={i} className="h-14 animate-pulse rounded-xl bg-white/5" />
              ))}
            </div>
          ) : entries.length === 0 ? (
            <Suspense fallback={null}>
              <LazyEmptyState title={text("historyEmpty")} description={text("historyEmptyHint")} />
            </Suspense>
          ) : (
            <ul className="space-y-2">
              {entries.map((entry, i) => {
                const age = relativeTime(entry.ts, now);
                return (
                  <li
                    key={`${entry.ts}-${i}`}
                    className="rounded-xl border border-white/10 bg-zinc-950/60 p-3"
                    data-entry
                  >
                    <div className="flex items-center gap-2 text-sm">
                      <span aria-hidden="true">{MOOD_FACES[entry.mood - 1]}</span>
                      <span>{text(moodKey(entry.mood))}</span>
                      <span className="ms-auto text-xs text-zinc-400">
                        {age.key === "timeNow" ? text("timeNow") : text(age.key, { n: age.n })}
                      </span>
                    </div>
                    {entry.note && <p className="mt-1 text-sm text-zinc-300">{entry.note}</p>}
                    {entry.tags && (
                      <ul className="mt-2 flex flex-wrap gap-1">
                        {entry.tags.map((tag) => (
                          <li key={tag} className="rounded-full bg-white/10 px-2 py-0.5 text-xs text-zinc-300">
                            {tag}
                          </li>
                        ))}
                      </ul>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </section>
      </div>
      {confirming && (
        <ConfirmPrompt
          question={text("confirmClear")}
          yesLabel={text("confirmYes")}
          noLabel={text("confirmNo")}
          onAnswer={(yes) => void answerClear(yes)}
        />
      )}
    </main>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-xl border border-white/10 bg-zinc-950/60 p-3">
      <dt className="text-xs text-zinc-400">{label}</dt>
      <dd className="mt-1 text-lg font-medium">{value}</dd>
    </div>
  );
}
