// The one store that the studio's pages share for a visit to "/admin/ads": the root (variants,
// approvals, publishes, settings) and the slices each page asks for, kept fresh by `revalidate`.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import {
  AD_ACCOUNT_SETTING,
  fetchLeverStats,
  listAdAccounts,
  listApprovals,
  listBoosts,
  listLeaderboard,
  listPublishes,
  listSettings,
  listStats,
  listVariants,
  type AdAccount,
  type AdBoost,
  type AdVariant,
  type Approvals,
  type LeaderboardRow,
  type LeverStats,
  type PublishRecord,
  type VariantStats,
} from "./studio-api.ts";

export interface StudioRoot {
  variants: AdVariant[];
  approvals: Approvals;
  published: Record<string, PublishRecord>;
  settings: Record<string, string>;
}

export interface ReviewSlice {
  stats: Record<string, VariantStats>;
}

export interface RankingsSlice {
  rows: LeaderboardRow[];
  leverStats?: LeverStats;
}

export interface AdsSlice {
  accounts: AdAccount[];
  accountsError?: string;
  savedAccountId: string;
  boosts: AdBoost[];
}

export const EMPTY_ROOT: StudioRoot = { variants: [], approvals: {}, published: {}, settings: {} };

export interface StudioStore {
  root?: StudioRoot;
  rootLoading: boolean;
  revalState: "idle" | "loading";
  review?: ReviewSlice;
  rankings?: RankingsSlice;
  ads?: AdsSlice;
  loadReview: () => Promise<void>;
  loadRankings: (refresh?: boolean) => Promise<void>;
  loadAds: () => Promise<void>;
  revalidate: () => Promise<void>;
}

export async function loadRoot(): Promise<StudioRoot> {
  const [variants, approvals, published, settings] = await Promise.all([
    listVariants(),
    listApprovals(),
    listPublishes(),
    listSettings(),
  ]);
  return { variants: variants ?? [], approvals, published, settings };
}

async function loadReviewSlice(): Promise<ReviewSlice> {
  return { stats: await listStats() };
}

async function loadRankingsSlice(refresh: boolean): Promise<RankingsSlice> {
  const [rows, leverStats] = await Promise.all([listLeaderboard(refresh), fetchLeverStats()]);
  return { rows, leverStats };
}

const NO_ACCOUNTS = "could not load ad accounts";

async function loadAdsSlice(): Promise<AdsSlice> {
  const [accounts, settings, boosts] = await Promise.all([listAdAccounts(), listSettings(), listBoosts()]);
  return {
    accounts: accounts.error === undefined ? accounts.accounts : [],
    accountsError: accounts.error === undefined ? undefined : accounts.error || NO_ACCOUNTS,
    savedAccountId: settings[AD_ACCOUNT_SETTING] ?? "",
    boosts,
  };
}

const FAILED_SLICES = {
  review: { stats: {} } as ReviewSlice,
  rankings: { rows: [] } as RankingsSlice,
  ads: { accounts: [], accountsError: NO_ACCOUNTS, savedAccountId: "", boosts: [] } as AdsSlice,
};

type Target = "root" | "review" | "rankings" | "ads";

const StoreContext = createContext<StudioStore | null>(null);

export function AdStudioStoreProvider({ children }: { children: ReactNode }) {
  const [root, setRoot] = useState<StudioRoot>();
  const [rootLoading, setRootLoading] = useState(true);
  const [revalState, setRevalState] = useState<"idle" | "loading">("idle");
  const [review, setReview] = useState<ReviewSlice>();
  const [rankings, setRankings] = useState<RankingsSlice>();
  const [ads, setAds] = useState<AdsSlice>();
  const flags = useRef({ review: false, rankings: false, ads: false, refreshRankings: false });
  const alive = useRef(true);
  // The last request wins, not the last answer: each load takes a number, and an answer is kept
  // only while no newer load of the same part has been asked for.
  const latest = useRef<Record<Target, number>>({ root: 0, review: 0, rankings: 0, ads: 0 });
  const revalidations = useRef(0);

  const load = useCallback(
    async <T,>(target: Target, run: () => Promise<T>, keep: (value: T) => void, onFailure?: () => void) => {
      const ticket = ++latest.current[target];
      const current = () => alive.current && latest.current[target] === ticket;
      try {
        const value = await run();
        if (current()) keep(value);
      } catch {
        if (current()) onFailure?.();
      }
    },
    [],
  );

  useEffect(() => {
    alive.current = true;
    void load("root", loadRoot, setRoot, () => setRoot(EMPTY_ROOT)).finally(() => {
      if (alive.current) setRootLoading(false);
    });
    return () => {
      alive.current = false;
    };
  }, [load]);

  const loadReview = useCallback(() => {
    flags.current.review = true;
    return load("review", loadReviewSlice, setReview, () => setReview(FAILED_SLICES.review));
  }, [load]);

  const loadRankings = useCallback(
    (refresh = false) => {
      flags.current.rankings = true;
      if (refresh) flags.current.refreshRankings = true;
      const fresh = flags.current.refreshRankings;
      return load(
        "rankings",
        () => loadRankingsSlice(fresh),
        setRankings,
        () => setRankings(FAILED_SLICES.rankings),
      );
    },
    [load],
  );

  const loadAds = useCallback(() => {
    flags.current.ads = true;
    return load("ads", loadAdsSlice, setAds, () => setAds(FAILED_SLICES.ads));
  }, [load]);

  const revalidate = useCallback(async () => {
    const mine = ++revalidations.current;
    setRevalState("loading");
    const { review: r, rankings: k, ads: a, refreshRankings } = flags.current;
    // A failed reload keeps what is shown.
    await Promise.all([
      load("root", loadRoot, setRoot),
      r ? load("review", loadReviewSlice, setReview) : null,
      k ? load("rankings", () => loadRankingsSlice(refreshRankings), setRankings) : null,
      a ? load("ads", loadAdsSlice, setAds) : null,
    ]);
    if (alive.current && revalidations.current === mine) setRevalState("idle");
  }, [load]);

  const value: StudioStore = {
    root,
    rootLoading,
    revalState,
    review,
    rankings,
    ads,
    loadReview,
    loadRankings,
    loadAds,
    revalidate,
  };
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

export function useAdStudioStore(): StudioStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error("AdStudio store hooks must be used within <AdStudioStoreProvider>");
  return store;
}

export function useAdStudioRoot(): Pick<StudioStore, "revalidate" | "revalState"> & { root: StudioRoot } {
  const { root, revalidate, revalState } = useAdStudioStore();
  return { root: root ?? EMPTY_ROOT, revalidate, revalState };
}
