import { act, configure, render, renderHook, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";
import { makeVariant } from "../../../test-support/stand-in-server.mjs";

// Every wait here is a round to the stand-in, which a loaded machine can slow well past a second.
configure({ asyncUtilTimeout: 10_000 });

const { standIn, ready } = useStandIn();
let store: typeof import("./studio-store.tsx");
let api: typeof import("./studio-api.ts");

beforeAll(async () => {
  await ready;
  store = await import("./studio-store.tsx");
  api = await import("./studio-api.ts");
});

function signInAdmin() {
  const tokens = standIn().main.issueTokens({ user: "admin-1", admin: true });
  localStorage.setItem("orva_token", tokens.access_token);
}

const wrapper = ({ children }: { children: ReactNode }) => (
  <store.AdStudioStoreProvider>{children}</store.AdStudioStoreProvider>
);

async function mounted() {
  const hook = renderHook(() => store.useAdStudioStore(), { wrapper });
  await waitFor(() => expect(hook.result.current.rootLoading).toBe(false));
  return hook;
}

const gets = (path: string) => standIn().main.calls("GET", path).length;

test("a store hook outside the provider says where it belongs", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => renderHook(() => store.useAdStudioRoot())).toThrow(
    "AdStudio store hooks must be used within <AdStudioStoreProvider>",
  );
});

test("revalidate reloads the root and only the slices a page asked for, rankings fresh once asked", async () => {
  signInAdmin();
  const studio = standIn().main.studio;
  studio.variants = [makeVariant(1)];
  const { result } = await mounted();
  expect(result.current.root?.variants.map((v) => v.id)).toEqual(["v-0001"]);

  await act(() => result.current.loadReview());
  await act(() => result.current.loadRankings(true));
  studio.variants.push(makeVariant(2));
  studio.stats = { "v-0002": { paid: { ads: 1 } } };
  const before = { ads: gets("/ad-studio/ads/accounts"), stats: gets("/ad-studio/stats") };
  await act(() => result.current.revalidate());

  expect(result.current.root?.variants).toHaveLength(2);
  expect(result.current.review?.stats).toEqual(studio.stats);
  expect(gets("/ad-studio/stats")).toBe(before.stats + 1);
  expect(gets("/ad-studio/ads/accounts")).toBe(before.ads); // never asked for: not reloaded
  const boards = standIn()
    .main.calls("GET", "/ad-studio/leaderboard")
    .map((r) => r.path);
  expect(boards.at(-1)).toBe("/ad-studio/leaderboard?refresh=true");
  expect(result.current.revalState).toBe("idle");
});

test("an older answer arriving after a newer one is dropped", async () => {
  signInAdmin();
  const studio = standIn().main.studio;
  studio.variants = [makeVariant(1)];
  const { result } = await mounted();

  // The first revalidation's variant list is parked; the second one's goes through.
  const gate = standIn().main.hold("GET", "/ad-studio/variants", { first: true });
  let first!: Promise<void>;
  act(() => {
    first = result.current.revalidate();
  });
  await eventually(() => gate.waiting === 1);
  studio.variants = [makeVariant(1), makeVariant(2), makeVariant(3)];
  await act(() => result.current.revalidate());
  expect(result.current.root?.variants).toHaveLength(3);

  // The parked request now answers with what the service held when it was asked: one variant.
  studio.variants = [makeVariant(1)];
  gate.release();
  await act(() => first);
  expect(result.current.root?.variants).toHaveLength(3);
});

test("the ads slice takes the saved account and reports a failed account list", async () => {
  signInAdmin();
  const studio = standIn().main.studio;
  studio.settings = { ad_account_id: "act_9" };
  const { result } = await mounted();
  standIn().main.script("GET", "/ad-studio/ads/accounts", { status: 500, body: { error: "boom" } });
  await act(() => result.current.loadAds());
  expect(result.current.ads).toEqual({
    accounts: [],
    accountsError: "status 500",
    savedAccountId: "act_9",
    boosts: [],
  });
  standIn().main.script("GET", "/ad-studio/ads/accounts", { status: 200, body: "<html>" });
  await act(() => result.current.loadAds());
  expect(result.current.ads?.accountsError).toMatch(/JSON/);
});

describe("every wrapper settles on its default when the network fails", () => {
  const dropAll = () => {
    const main = standIn().main;
    const paths: Array<[string, string]> = [
      ["GET", "/ad-studio/variants"],
      ["GET", "/ad-studio/approvals"],
      ["GET", "/ad-studio/publishes"],
      ["GET", "/ad-studio/settings"],
      ["GET", "/ad-studio/stats"],
      ["GET", "/ad-studio/lever-stats"],
      ["GET", "/ad-studio/leaderboard"],
      ["GET", "/ad-studio/meta/summary"],
      ["GET", "/ad-studio/ads/accounts"],
      ["GET", "/ad-studio/ads/interests"],
      ["GET", "/ad-studio/ads/boosts"],
      ["GET", "/ad-studio/jobs"],
      ["POST", "/ad-studio/ads/boost"],
      ["POST", "/ad-studio/ads/update"],
      ["POST", "/ad-studio/approvals"],
      ["POST", "/ad-studio/settings"],
      ["POST", "/ad-studio/publish"],
      ["POST", "/ad-studio/unpublish"],
      ["DELETE", "/ad-studio/variants/v%2F1"],
    ];
    for (const [method, path] of paths) main.script(method, path, { drop: true });
  };

  test("reads", async () => {
    signInAdmin();
    dropAll();
    expect(await store.loadRoot()).toEqual(store.EMPTY_ROOT);
    expect(await api.listStats()).toEqual({});
    expect(await api.fetchLeverStats()).toBeUndefined();
    expect(await api.listLeaderboard(false)).toEqual([]);
    expect(await api.fetchMetaSummary()).toEqual({ configured: false, message: "Meta performance unavailable." });
    expect((await api.listAdAccounts()).accounts).toEqual([]);
    expect(await api.searchInterests("med")).toEqual([]);
    expect(await api.listBoosts()).toEqual([]);
    expect(await api.listJobs()).toBeNull();
  });

  test("changes", async () => {
    signInAdmin();
    dropAll();
    const boost = await api.boostPost({} as never);
    expect(boost.ok).toBe(false);
    expect((boost.data as { ayrshare: { message: string } }).ayrshare.message).toMatch(/fetch/i);
    const update = await api.updateAd("ad-1", "paused");
    expect(update.ok).toBe(false);
    expect((update.data as { error: string }).error).toMatch(/fetch/i);
    await expect(api.setApproval("v", "approved")).resolves.toBeUndefined();
    await expect(api.saveSetting("fb_link", "x")).resolves.toBeUndefined();
    const published = await api.publishVariant({ variantId: "v", caption: "", platforms: ["tiktok"], mediaUrl: "" });
    expect(published).toMatchObject({ ok: false, status: 0 });
    expect(await api.unpublish("ayr-1")).toBe(false);
    // The id is percent-encoded into the path.
    expect(await api.deleteVariant("v/1")).toBe(false);
  });
});

test("the tabs count variants and approved ones, and show no badge at zero", async () => {
  signInAdmin();
  const studio = standIn().main.studio;
  studio.variants = [makeVariant(1), makeVariant(2), makeVariant(3)];
  studio.approvals = { "v-0001": "approved", "v-0003": "approved", "v-0002": "rejected" };
  const { StudioTabs } = await import("./studio-tabs.tsx");
  const { MemoryRouter } = await import("react-router");
  render(
    <MemoryRouter initialEntries={["/admin/ads/review"]}>
      <store.AdStudioStoreProvider>
        <StudioTabs />
      </store.AdStudioStoreProvider>
    </MemoryRouter>,
  );
  const review = await screen.findByRole("link", { name: /^Review\s*3$/ });
  expect(screen.getByRole("link", { name: /^Publish\s*2$/ })).toBeInTheDocument();
  expect(screen.getByRole("link", { name: "Brief" })).not.toHaveClass("text-white");
  expect(review).toHaveClass("text-white");
});
