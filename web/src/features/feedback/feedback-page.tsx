// Civic feedback: reporting an issue to the authorities, with the place it
// is in, and the reports the user made from this device.
import { Suspense, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { apiFetch } from "../../lib/api-client.ts";
import { okJson, refusalText } from "../../lib/api-json.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { localDate } from "../../lib/local-date.ts";
import { loadedPlaces, loadPlaces, type PlaceData } from "../../lib/places.ts";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import { useHasAuthToken } from "../../lib/token-store.ts";
import { LazyEmptyState, LazyPageTabs } from "../../lib/ui/lazy.ts";
import { FEEDBACK_CATEGORIES } from "./feedback-categories.ts";
import {
  parseHistory,
  prefillLocation,
  reportBody,
  withReport,
  type FeedbackHistoryEntry,
  type GeoIpReply,
  type PlaceChoice,
} from "./feedback-records.ts";
import { LocationSelects, placeFor } from "./location-selects.tsx";

const TITLE_LIMIT = 200;
const DESCRIPTION_LIMIT = 1000;
const THANKS_MS = 4000;
const NO_PLACE: PlaceChoice = { country: "", state: "", city: "" };

const STATUS_CHIPS: Readonly<Record<string, string>> = {
  submitted: "bg-zinc-400/15 text-zinc-200",
  in_review: "bg-amber-400/15 text-amber-200",
  resolved: "bg-emerald-400/15 text-emerald-200",
};

export default function Feedback() {
  const t = useTranslations("civicFeedback");
  const signedIn = useHasAuthToken();
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-2xl">
        <h1 className="text-2xl font-semibold text-white">{t("heading")}</h1>
        <p className="mt-2 mb-8 text-sm text-zinc-300">{t("subheading")}</p>
        {signedIn ? <FeedbackTabs /> : <p className="text-sm text-zinc-300">{t("signInPrompt")}</p>}
      </div>
    </main>
  );
}

function FeedbackTabs() {
  const t = useTranslations("civicFeedback");
  const [search] = useSearchParams();
  const [tab, setTab] = useState<"submit" | "history">("submit");
  const [history, setHistory] = useState<FeedbackHistoryEntry[]>([]);
  const [places, setPlaces] = useState<PlaceData | null>(loadedPlaces);
  const [place, setPlace] = useState<PlaceChoice>(NO_PLACE);
  const [category, setCategory] = useState(() => {
    const wanted = search.get("category");
    return FEEDBACK_CATEGORIES.some((c) => c.id === wanted) ? wanted! : "";
  });
  const [subcategory, setSubcategory] = useState("");
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [thanked, setThanked] = useState(false);
  const queryCountry = useRef(search.get("country"));
  const thanksTimer = useRef<number | undefined>(undefined);
  const submitButton = useRef<HTMLButtonElement>(null);

  // The button was disabled while the report went out, which took the focus: a failure gives it back.
  useEffect(() => {
    if (failure) submitButton.current?.focus();
  }, [failure]);

  useEffect(() => {
    let live = true;
    void getMetadata("feedback_history")
      .then((raw) => live && setHistory(parseHistory(raw)))
      .catch(() => {});
    void (async () => {
      const data = await loadPlaces().catch(() => null);
      const saved = await getMetadata("civic_location").catch(() => "");
      const start = await prefillLocation(queryCountry.current, saved, () => okJson<GeoIpReply>("/geo/ip"));
      if (!live) return;
      setPlaces(data);
      if (data && start.country) setPlace(placeFor(data, start.country, { state: start.state, city: start.city }));
    })();
    return () => {
      live = false;
      window.clearTimeout(thanksTimer.current);
    };
  }, []);

  // Only a choice the user made is remembered as their civic location.
  const choosePlace = (next: PlaceChoice) => {
    setPlace(next);
    if (!next.country) return;
    const state = next.state
      ? (places?.statesOf(next.country).find((s) => s.isoCode === next.state)?.name ?? next.state)
      : "";
    setMetadata("civic_location", JSON.stringify({ country: next.country, state, city: next.city })).catch(() => {});
  };

  const chosen = FEEDBACK_CATEGORIES.find((c) => c.id === category);
  const canSubmit =
    Boolean(chosen) && title.trim() !== "" && description.trim() !== "" && place.country !== "" && !submitting;

  const submit = async () => {
    if (!chosen || !canSubmit) return;
    setSubmitting(true);
    setFailure(null);
    const stateName = place.state
      ? (places?.statesOf(place.country).find((s) => s.isoCode === place.state)?.name ?? "")
      : "";
    const report = reportBody({
      country: place.country,
      stateName,
      city: place.city,
      category: chosen.id,
      subcategory,
      title,
      description,
    });
    try {
      const response = await apiFetch("/api/civic/feedback", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(report),
      });
      if (!response.ok) {
        // A refused report is not the user's report yet: nothing is kept and the form stays.
        setFailure((await refusalText(response)) ?? t("submitFailed"));
        return;
      }
      response.body?.cancel().catch(() => {});
      const next = withReport(history, chosen, report, new Date());
      setHistory(next);
      setMetadata("feedback_history", JSON.stringify(next)).catch(() => {});
      setCategory("");
      setSubcategory("");
      setTitle("");
      setDescription("");
      setThanked(true);
      window.clearTimeout(thanksTimer.current);
      thanksTimer.current = window.setTimeout(() => setThanked(false), THANKS_MS);
    } catch {
      setFailure(t("networkError"));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <Suspense fallback={null}>
      <LazyPageTabs
        tabs={[
          { id: "submit", label: t("tabSubmit") },
          { id: "history", label: t("tabHistory") },
        ]}
        active={tab}
        onChange={(id) => setTab(id as "submit" | "history")}
      />
      {tab === "submit" ? (
        <form
          role="tabpanel"
          aria-label={t("tabSubmit")}
          className="space-y-8"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          {thanked && (
            <p
              role="status"
              className="rounded-xl border border-emerald-400/30 bg-emerald-400/10 px-4 py-3 text-sm text-emerald-100"
            >
              {t("submittedThanks")}
            </p>
          )}
          <fieldset>
            <legend className="mb-3 text-sm font-medium text-white">{t("whatTypeOfIssue")}</legend>
            <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
              {FEEDBACK_CATEGORIES.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  aria-pressed={c.id === category}
                  onClick={() => {
                    setCategory(c.id);
                    setSubcategory("");
                  }}
                  className={`rounded-xl border p-3 text-start ${
                    c.id === category ? "border-white/60 bg-white/10" : "border-white/10 hover:border-white/25"
                  }`}
                >
                  <span aria-hidden="true" className="text-lg">
                    {c.icon}
                  </span>
                  <span className="mt-1 block text-sm text-white">{t(`cat_${c.id}_name`)}</span>
                  <span className="mt-0.5 block text-[11px] text-zinc-300">{t(`cat_${c.id}_desc`)}</span>
                </button>
              ))}
            </div>
          </fieldset>
          {chosen && (
            <fieldset>
              <legend className="mb-3 text-sm font-medium text-white">{t("beMoreSpecific")}</legend>
              <div className="space-y-2">
                {chosen.subcategories.map((s) => (
                  <button
                    key={s}
                    type="button"
                    aria-pressed={s === subcategory}
                    onClick={() => setSubcategory(s === subcategory ? "" : s)}
                    className={`flex w-full items-center justify-between rounded-lg border px-3 py-2 text-start text-sm ${
                      s === subcategory ? "border-white/60 bg-white/10 text-white" : "border-white/10 text-zinc-200"
                    }`}
                  >
                    <span>{s}</span>
                    {s === subcategory && <span aria-hidden="true">✓</span>}
                  </button>
                ))}
              </div>
            </fieldset>
          )}
          <fieldset>
            <legend className="mb-3 text-sm font-medium text-white">{t("location")}</legend>
            <LocationSelects data={places} place={place} onChange={choosePlace} />
          </fieldset>
          <div>
            <label htmlFor="feedback-title" className="mb-2 block text-sm font-medium text-white">
              {t("title")}
            </label>
            <input
              id="feedback-title"
              type="text"
              value={title}
              maxLength={TITLE_LIMIT}
              placeholder={t("titlePlaceholder")}
              onChange={(e) => setTitle(e.target.value)}
              className="w-full rounded-lg border border-white/15 bg-zinc-950 px-3 py-2 text-sm text-white placeholder:text-zinc-400"
            />
          </div>
          <div>
            <label htmlFor="feedback-description" className="mb-2 block text-sm font-medium text-white">
              {t("description")}
            </label>
            <textarea
              id="feedback-description"
              rows={5}
              value={description}
              maxLength={DESCRIPTION_LIMIT}
              placeholder={t("descriptionPlaceholder")}
              onChange={(e) => setDescription(e.target.value.slice(0, DESCRIPTION_LIMIT))}
              className="w-full rounded-lg border border-white/15 bg-zinc-950 px-3 py-2 text-sm text-white placeholder:text-zinc-400"
            />
            <p className="mt-1 text-end text-[11px] text-zinc-400">
              {description.length}/{DESCRIPTION_LIMIT}
            </p>
          </div>
          {failure && (
            <p role="alert" className="text-sm text-red-300">
              {failure}
            </p>
          )}
          <button
            ref={submitButton}
            type="submit"
            disabled={!canSubmit}
            className="w-full rounded-full bg-white py-3 text-sm font-medium text-black disabled:bg-white/20 disabled:text-zinc-200"
          >
            {submitting ? t("submitting") : t("submitFeedback")}
          </button>
        </form>
      ) : (
        <div role="tabpanel" aria-label={t("tabHistory")}>
          {history.length === 0 ? (
            <LazyEmptyState title={t("noReportsTitle")} description={t("noReportsDesc")} />
          ) : (
            <ul className="space-y-3">
              {history.map((entry) => (
                <li
                  key={entry.id}
                  data-report={entry.id}
                  className="rounded-2xl border border-white/10 bg-white/[0.02] p-4"
                >
                  <div className="flex items-start justify-between gap-3">
                    <div className="min-w-0">
                      <div className="flex flex-wrap gap-2 text-[11px]">
                        <span className="rounded-full bg-white/5 px-2 py-0.5 text-zinc-200">{entry.category}</span>
                        <span
                          className={`rounded-full px-2 py-0.5 ${STATUS_CHIPS[entry.status] ?? STATUS_CHIPS.submitted}`}
                        >
                          {Object.hasOwn(STATUS_CHIPS, entry.status) ? t(`status_${entry.status}`) : entry.status}
                        </span>
                      </div>
                      <h3 className="mt-2 truncate text-sm font-medium text-white">{entry.title}</h3>
                      {entry.subcategory && <p className="text-xs text-zinc-300">{entry.subcategory}</p>}
                    </div>
                    <span className="shrink-0 text-[11px] text-zinc-400">{localDate(entry.submittedAt)}</span>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </Suspense>
  );
}
