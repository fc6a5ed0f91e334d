// Ads: every published variant as a post, boosted into paid Meta ads from its Facebook post, with
// those ads activated or paused here.
import { useEffect, useMemo, useState } from "react";
import { useTranslations, type Translator } from "../../lib/i18n.tsx";
import {
  COUNTRIES,
  GENDERS,
  GOALS,
  MAX_AGE,
  MIN_AGE,
  boostRefusal,
  buildBoostRequest,
  initialBoostForm,
  replyReason,
  type BoostForm,
  type BoostRefusal,
} from "./boost.ts";
import { InterestPicker } from "./interest-picker.tsx";
import {
  FilterBar,
  FilterSelect,
  Pager,
  asOptions,
  distinctValues,
  useFilters,
  usePagination,
} from "./list-elements.tsx";
import { ask, notify } from "./prompts.ts";
import {
  AD_ACCOUNT_SETTING,
  boostPost,
  publishVariant,
  saveSetting,
  updateAd,
  type AdBoost,
  type AdVariant,
  type ServiceReply,
} from "./studio-api.ts";
import { useAdStudioRoot, useAdStudioStore } from "./studio-store.tsx";

export interface Post {
  variantId: string;
  title: string;
  platforms: string[];
  fbPostId?: string;
  variant?: AdVariant;
}

type BoostState = "none" | "active" | "paused";

const isActive = (b: AdBoost) => b.status.toLowerCase() === "active";

export function boostState(boosts: AdBoost[]): BoostState {
  if (boosts.length === 0) return "none";
  return boosts.some(isActive) ? "active" : "paused";
}

const BUTTON = "rounded-md border border-white/15 px-3 py-1 text-xs hover:bg-white/10 disabled:opacity-40";
const INPUT = "mt-1 block w-full rounded-md border border-white/15 bg-zinc-900 px-2 py-1.5 text-sm text-white";

const REFUSAL_KEYS: Record<BoostRefusal, string> = {
  budget: "budgetInvalid",
  ages: "agesInvalid",
  countries: "selectAtLeastOne",
};

function failure(t: Translator, reply: ServiceReply): string {
  const reason = replyReason(reply.data);
  return reason ? t("failedMsg", { msg: reason }) : t("error");
}

interface PostCardProps {
  post: Post;
  boosts: AdBoost[];
  busy?: string;
  accountId: string;
  setBusy: (text: string | undefined) => void;
}

function PostCard({ post, boosts, busy, accountId, setBusy }: PostCardProps) {
  const t = useTranslations("adsPanel");
  const { revalidate } = useAdStudioRoot();
  const [form, setForm] = useState<BoostForm>(initialBoostForm);
  const [open, setOpen] = useState(false);
  const [refusal, setRefusal] = useState<BoostRefusal | null>(null);
  const activeCount = boosts.filter(isActive).length;
  const update = (patch: Partial<BoostForm>) => {
    setRefusal(null);
    setForm((f) => ({ ...f, ...patch }));
  };

  const postToFacebook = async () => {
    const mp4 = post.variant?.mp4;
    const url = mp4?.horizontal || mp4?.square || mp4?.vertical;
    if (!post.variant || !url) {
      notify(t("notInManifest"));
      return;
    }
    if (!ask(t("confirmPostFacebook", { name: post.title }))) return;
    setBusy(t("postingToFacebook"));
    const variant = post.variant;
    const reply = await publishVariant({
      variantId: post.variantId,
      caption: variant.postCaptions?.facebook || variant.title || variant.script,
      platforms: ["facebook"],
      mediaUrl: url,
    });
    setBusy(reply.ok ? undefined : failure(t, reply));
    void revalidate();
  };

  const create = async () => {
    const refused = boostRefusal(form);
    if (refused) {
      setRefusal(refused);
      return;
    }
    setOpen(false);
    if (!accountId) {
      notify(t("selectAccountFirst"));
      return;
    }
    if (!post.fbPostId) return;
    const budget = form.budget;
    const lead = boosts.length > 0 ? t("alreadyHasAds", { count: boosts.length }) : "";
    const question = form.active
      ? t("confirmActiveAd", { name: post.title, budget })
      : t("confirmPausedAd", { name: post.title, budget });
    if (!ask(lead + question)) return;
    setBusy(form.active ? t("creatingActiveAd") : t("creatingPausedAd"));
    const reply = await boostPost(
      buildBoostRequest({ variantId: post.variantId, title: post.title, fbPostId: post.fbPostId }, accountId, form),
    );
    setBusy(reply.ok ? undefined : failure(t, reply));
    void revalidate();
  };

  const toggle = async (ad: AdBoost) => {
    const next = isActive(ad) ? "paused" : "active";
    if (next === "active" && !ask(t("confirmActivate", { name: post.title, budget: ad.dailyBudget ?? "?" }))) return;
    setBusy(next === "active" ? t("activating") : t("pausing"));
    const reply = await updateAd(ad.adId, next);
    // A pause that failed leaves the ad spending: say so.
    setBusy(reply.ok ? undefined : failure(t, reply));
    void revalidate();
  };

  return (
    <article data-post={post.variantId} className="rounded-xl border border-white/10 p-4">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="truncate text-sm font-medium text-white">{post.title}</h2>
        {post.platforms.map((p) => (
          <span key={p} className="rounded bg-white/10 px-2 py-0.5 text-[11px]">
            {p}
          </span>
        ))}
        {boosts.length > 0 && (
          <span className="rounded bg-emerald-600/30 px-2 py-0.5 text-[11px] text-emerald-300">
            {t("adCount", { count: boosts.length })}
            {activeCount > 0 ? ` · ${t("activeCount", { count: activeCount })}` : ""}
          </span>
        )}
        {busy && (
          <span data-busy className="ms-auto text-xs text-zinc-300">
            {busy}
          </span>
        )}
      </div>

      {!post.fbPostId ? (
        <div className="mt-3 flex flex-wrap items-center gap-3 text-xs text-zinc-400">
          {t("notOnFacebook")}
          <button type="button" className={BUTTON} onClick={() => void postToFacebook()}>
            {t("postToFacebook")}
          </button>
        </div>
      ) : (
        <>
          <ul className="mt-3 space-y-1">
            {boosts.map((ad) => (
              <li key={ad.adId} data-ad={ad.adId} className="flex flex-wrap items-center gap-2 text-xs">
                {isActive(ad) ? (
                  <span className="text-emerald-400">{t("statusActive")}</span>
                ) : (
                  <span className="text-amber-400">{t("statusPaused")}</span>
                )}
                <span className="text-zinc-400">
                  · {t("perDay", { budget: ad.dailyBudget ?? "?" })} · {ad.adName || ad.adId}
                </span>
                <button
                  type="button"
                  onClick={() => void toggle(ad)}
                  className={`${BUTTON} ${isActive(ad) ? "" : "border-emerald-500 text-emerald-300"}`}
                >
                  {isActive(ad) ? t("pause") : t("activate")}
                </button>
              </li>
            ))}
          </ul>
          {!open ? (
            <div className="mt-3 flex flex-wrap items-center gap-3 text-xs text-zinc-400">
              {boosts.length === 0 ? t("notBoostedYet") : t("addAnotherAd")}
              <button
                type="button"
                className={BUTTON}
                disabled={!accountId}
                title={accountId ? undefined : t("selectAccountFirst")}
                onClick={() => setOpen(true)}
              >
                {boosts.length === 0 ? t("boost") : t("boostAgain")}
              </button>
            </div>
          ) : (
            <BoostFormView form={form} update={update} t={t}>
              {refusal && (
                <p role="alert" className="text-xs text-red-400">
                  {t(REFUSAL_KEYS[refusal])}
                </p>
              )}
              <span className="ms-auto flex gap-2">
                <button type="button" className={BUTTON} onClick={() => setOpen(false)}>
                  {t("cancel")}
                </button>
                <button
                  type="button"
                  className={`${BUTTON} border-white bg-white text-black hover:bg-zinc-200`}
                  disabled={form.countries.length === 0}
                  onClick={() => void create()}
                >
                  {form.active ? t("createActive", { budget: form.budget }) : t("createPaused")}
                </button>
              </span>
            </BoostFormView>
          )}
        </>
      )}
    </article>
  );
}

function BoostFormView(props: {
  form: BoostForm;
  update: (patch: Partial<BoostForm>) => void;
  t: Translator;
  children: React.ReactNode;
}) {
  const { form, update, t, children } = props;
  const numberOf = (text: string) => (text.trim() === "" ? Number.NaN : Number(text));
  const toggleCountry = (code: string) =>
    update({
      countries: form.countries.includes(code) ? form.countries.filter((c) => c !== code) : [...form.countries, code],
    });
  return (
    <div data-boost-form className="mt-4 space-y-4 rounded-lg border border-white/10 bg-zinc-950/60 p-4 text-xs">
      <div className="grid gap-3 sm:grid-cols-3">
        <label className="text-zinc-400">
          {t("budgetPerDay")}
          <input
            type="number"
            min={1}
            value={Number.isNaN(form.budget) ? "" : form.budget}
            onChange={(e) => update({ budget: numberOf(e.target.value) })}
            className={INPUT}
          />
        </label>
        <label className="text-zinc-400">
          {t("goal")}
          <select value={form.goal} onChange={(e) => update({ goal: e.target.value })} className={INPUT}>
            {GOALS.map((g) => (
              <option key={g.value} value={g.value}>
                {g.label}
              </option>
            ))}
          </select>
        </label>
        <div role="group" aria-label={t("gender")} className="text-zinc-400">
          {t("gender")}
          <div className="mt-1 flex gap-1">
            {GENDERS.map((g) => (
              <button
                key={g.value}
                type="button"
                aria-pressed={form.gender === g.value}
                onClick={() => update({ gender: g.value })}
                className={`${BUTTON} ${form.gender === g.value ? "bg-white text-black" : ""}`}
              >
                {g.label}
              </button>
            ))}
          </div>
        </div>
      </div>
      <div role="group" aria-label={t("countriesLaunch")}>
        <p className="text-zinc-400">{t("countriesLaunch")}</p>
        <div className="mt-1 flex flex-wrap gap-1">
          {COUNTRIES.map((c) => (
            <button
              key={c.code}
              type="button"
              title={c.name}
              aria-label={c.name}
              aria-pressed={form.countries.includes(c.code)}
              onClick={() => toggleCountry(c.code)}
              className={`${BUTTON} ${form.countries.includes(c.code) ? "bg-white text-black" : ""}`}
            >
              {c.code}
              {c.launch ? " ★" : ""}
            </button>
          ))}
        </div>
        <p className="mt-1 text-zinc-400">
          {t("primaryLaunch")} ·{" "}
          {form.countries.length === 0 ? t("selectAtLeastOne") : t("targeting", { codes: form.countries.join(", ") })}
        </p>
      </div>
      <div role="group" aria-label={t("ageRange", { min: form.minAge, max: form.maxAge })}>
        <p className="text-zinc-400">{t("ageRange", { min: form.minAge, max: form.maxAge })}</p>
        <div className="mt-1 flex gap-2">
          {(["minAge", "maxAge"] as const).map((field) => (
            <input
              key={field}
              type="number"
              min={MIN_AGE}
              max={MAX_AGE}
              aria-label={t(`${field}Label`)}
              value={Number.isNaN(form[field]) ? "" : form[field]}
              onChange={(e) => update({ [field]: numberOf(e.target.value) })}
              className={`${INPUT} w-24`}
            />
          ))}
        </div>
      </div>
      <div>
        <p className="mb-1 text-zinc-400">{t("interestsLabel")}</p>
        <InterestPicker chosen={form.interests} onChange={(interests) => update({ interests })} />
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <label className="flex items-center gap-2 text-zinc-300">
          <input type="checkbox" checked={form.active} onChange={(e) => update({ active: e.target.checked })} />
          {t("startActive")}
        </label>
        {children}
      </div>
    </div>
  );
}

export function AdsPanel() {
  const t = useTranslations("adsPanel");
  const { root, revalidate } = useAdStudioRoot();
  const { loadAds, ads } = useAdStudioStore();
  const [chosen, setChosen] = useState<string | null>(null);
  const [busy, setBusyTexts] = useState<Record<string, string | undefined>>({});
  const filters = useFilters(["platform", "emotion", "state"] as const);
  const { platform, emotion, state } = filters.values;

  useEffect(() => {
    void loadAds();
  }, [loadAds]);

  const accountId = chosen ?? ads?.savedAccountId ?? "";
  const accounts = ads?.accounts ?? [];
  const boosts = useMemo(() => ads?.boosts ?? [], [ads?.boosts]);
  const posts = useMemo<Post[]>(() => {
    const byId = new Map(root.variants.map((v) => [v.id, v]));
    return Object.entries(root.published).map(([variantId, record]) => {
      const variant = byId.get(variantId);
      return {
        variantId,
        title: variant?.title || variantId,
        platforms: record.platforms,
        fbPostId: record.postIds.find((p) => p.platform === "facebook")?.id,
        variant,
      };
    });
  }, [root.variants, root.published]);
  const boostsOf = (variantId: string) => boosts.filter((b) => b.variantId === variantId);
  const passing = posts.filter(
    (p) =>
      (!platform || p.platforms.includes(platform)) &&
      (!emotion || p.variant?.emotion === emotion) &&
      (!state || boostState(boostsOf(p.variantId)) === state),
  );
  const { page, setPage, pageCount, total, pageItems } = usePagination(passing, filters.resetKey);
  const platforms = useMemo(() => [...new Set(posts.flatMap((p) => p.platforms))].sort(), [posts]);
  const emotions = useMemo(
    () =>
      distinctValues(
        posts.map((p) => p.variant).filter((s): s is AdVariant => !!s),
        "emotion",
      ),
    [posts],
  );

  return (
    <section>
      <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
      <p className="mt-2 text-sm text-zinc-400">{t("intro")}</p>

      <label className="mt-6 block text-xs font-medium text-zinc-400">
        {t("adAccount")}
        <select
          value={accountId}
          onChange={(e) => {
            setChosen(e.target.value);
            if (e.target.value) void saveSetting(AD_ACCOUNT_SETTING, e.target.value);
          }}
          className="mt-2 block w-full max-w-md rounded-md border border-white/15 bg-zinc-900 px-3 py-2 text-sm text-white"
        >
          <option value="">{accounts.length === 0 ? t("noAccounts") : t("selectAccount")}</option>
          {accounts.map((a) => (
            <option key={a.accountId} value={a.accountId}>
              {a.name || a.accountId}
              {a.fundingSource?.displayName ? ` · ${a.fundingSource.displayName}` : ""}
            </option>
          ))}
        </select>
      </label>
      {ads?.accountsError && <p className="mt-1 text-xs text-red-400">{ads.accountsError}</p>}

      <div className="mt-8 flex items-center gap-3">
        <h2 className="text-sm font-medium uppercase tracking-widest text-zinc-300">{t("postsAndAds")}</h2>
        <button type="button" className={BUTTON} onClick={() => void revalidate()}>
          {t("reload")}
        </button>
      </div>

      {posts.length === 0 ? (
        <p className="mt-4 text-sm text-zinc-400">{t("noPosts")}</p>
      ) : (
        <>
          <FilterBar
            active={filters.active}
            onClear={filters.clear}
            clearLabel={t("clear")}
            matchText={t("matchCount", { count: passing.length })}
          >
            <FilterSelect
              value={platform}
              onChange={filters.set("platform")}
              allLabel={t("allPlatforms")}
              options={asOptions(platforms)}
            />
            <FilterSelect
              value={emotion}
              onChange={filters.set("emotion")}
              allLabel={t("allEmotions")}
              options={asOptions(emotions)}
            />
            <FilterSelect
              value={state}
              onChange={filters.set("state")}
              allLabel={t("allBoostStates")}
              options={[
                { value: "active", label: t("boostedActive") },
                { value: "paused", label: t("boostedPaused") },
                { value: "none", label: t("notBoosted") },
              ]}
            />
          </FilterBar>
          {pageItems.length === 0 && <p className="mt-6 text-sm text-zinc-400">{t("noPostsMatch")}</p>}
          <div className="mt-4 space-y-4">
            {pageItems.map((post) => (
              <PostCard
                key={post.variantId}
                post={post}
                boosts={boostsOf(post.variantId)}
                busy={busy[post.variantId]}
                accountId={accountId}
                setBusy={(text) => setBusyTexts((b) => ({ ...b, [post.variantId]: text }))}
              />
            ))}
          </div>
          <Pager page={page} pageCount={pageCount} total={total} onPage={setPage} unit="posts" />
        </>
      )}
    </section>
  );
}

export function AdsPage() {
  return <AdsPanel />;
}
