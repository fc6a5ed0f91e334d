import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { useStandIn } from "../../../test-support/stand-in.ts";
import { makeVariant } from "../../../test-support/stand-in-server.mjs";
import { boostRefusal, buildBoostRequest, formatAudience, initialBoostForm, type BoostForm } from "./boost.ts";
import { formatCompact } from "./list-elements.tsx";
import type { AdInterest } from "./studio-api.ts";

// Every wait here is a round to the stand-in, which a loaded machine can slow well past a second.
configure({ asyncUtilTimeout: 10_000 });

describe("boost inputs are checked before anything is sent", () => {
  const form = (patch: Partial<BoostForm>) => ({ ...initialBoostForm(), ...patch });
  test.each([
    ["the defaults", {}, null],
    ["a zero budget", { budget: 0 }, "budget"],
    ["a negative budget", { budget: -5 }, "budget"],
    ["an empty budget", { budget: Number.NaN }, "budget"],
    ["a cent a day", { budget: 0.01 }, null],
    ["under 13", { minAge: 12 }, "ages"],
    ["over 65", { maxAge: 70 }, "ages"],
    ["minimum above maximum", { minAge: 40, maxAge: 30 }, "ages"],
    ["a half year", { minAge: 18.5 }, "ages"],
    ["one age", { minAge: 30, maxAge: 30 }, null],
    ["no country", { countries: [] as string[] }, "countries"],
  ] as Array<[string, Partial<BoostForm>, string | null]>)("%s", (_name, patch, refusal) => {
    expect(boostRefusal(form(patch))).toBe(refusal);
  });

  test("the request carries the form, the post and a name cut to 60 characters", () => {
    const interests: AdInterest[] = [{ id: "6003", name: "Meditation" }];
    const title = "A title that goes on and on well past the sixty characters Meta takes";
    expect(
      buildBoostRequest({ variantId: "v-1", title, fbPostId: "fb-1" }, "act_1", {
        ...initialBoostForm(),
        interests,
        active: true,
        gender: "female",
      }),
    ).toEqual({
      variantId: "v-1",
      fbPostId: "fb-1",
      accountId: "act_1",
      adName: title.slice(0, 60),
      budget: 5,
      goal: "engagement",
      countries: ["US", "JM", "TT", "BB", "GY", "AG", "GD", "LC", "VC"],
      gender: "female",
      minAge: 18,
      maxAge: 65,
      interests: ["6003"],
      status: "active",
    });
  });

  test.each([
    [1500, "2k"],
    [2_300_000, "2.3M"],
    [999, "999"],
    [1_000_000, "1M"],
  ])("audience %i reads %s", (n, text) => expect(formatAudience(n)).toBe(text));

  test.each([
    [1500, "1.5k"],
    [2000, "2k"],
    [2_500_000, "2.5M"],
    [999.6, "1000"],
    [12, "12"],
  ])("compact %d reads %s", (n, text) => expect(formatCompact(n)).toBe(text));
});

describe("the ads page against the service", () => {
  const { standIn, ready } = useStandIn();
  let AdStudioStoreProvider: typeof import("./studio-store.tsx").AdStudioStoreProvider;
  let useAdStudioStore: typeof import("./studio-store.tsx").useAdStudioStore;
  let AdsPanel: typeof import("./ads-page.tsx").AdsPanel;
  beforeAll(async () => {
    await ready;
    ({ AdStudioStoreProvider, useAdStudioStore } = await import("./studio-store.tsx"));
    ({ AdsPanel } = await import("./ads-page.tsx"));
  });

  function Loaded({ children }: { children: React.ReactNode }) {
    return useAdStudioStore().rootLoading ? null : children;
  }

  let asked: string[];
  function openWithPost(boosts: Array<{ adId: string; status: string }> = []) {
    asked = [];
    vi.spyOn(window, "confirm").mockImplementation((q) => (asked.push(String(q)), true));
    vi.spyOn(window, "alert").mockImplementation(() => {});
    const main = standIn().main;
    const tokens = main.issueTokens({ user: "admin-1", admin: true });
    localStorage.setItem("orva_token", tokens.access_token);
    const studio = main.studio;
    studio.variants = [makeVariant(1)];
    studio.published = {
      "v-0001": { platforms: ["facebook"], postIds: [{ platform: "facebook", id: "fb-77", ayrshareId: "ayr-1" }] },
    };
    studio.accounts = [{ accountId: "act_1", name: "Orva", fundingSource: { displayName: "Visa ••42" } }];
    studio.settings = { ad_account_id: "act_1" };
    studio.boosts = boosts.map((b) => ({ variantId: "v-0001", adName: "Variant 1", dailyBudget: 5, ...b }));
    render(
      <AdStudioStoreProvider>
        <Loaded>
          <AdsPanel />
        </Loaded>
      </AdStudioStoreProvider>,
    );
    return studio;
  }

  const number = (name: string) => screen.getByRole("spinbutton", { name });

  test("refused inputs show why and send nothing; fixed ones go out as one boost", async () => {
    const studio = openWithPost();
    // The saved account is chosen once the slice arrives; until then boosting waits for one.
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Ad account" })).toHaveValue("act_1"));
    fireEvent.click(screen.getByRole("button", { name: "Boost…" }));
    const create = screen.getByRole("button", { name: "Create paused ad" });
    const refusals: Array<[string, string, string]> = [
      ["Budget / day ($)", "0", "Enter a daily budget above $0."],
      ["Minimum age", "70", "Ages must be whole numbers from 13 to 65, the minimum no higher than the maximum."],
    ];
    for (const [field, value, text] of refusals) {
      const before = (number(field) as HTMLInputElement).value;
      fireEvent.change(number(field), { target: { value } });
      fireEvent.click(create);
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      fireEvent.change(number(field), { target: { value: before } });
    }
    fireEvent.change(number("Minimum age"), { target: { value: "40" } });
    fireEvent.change(number("Maximum age"), { target: { value: "30" } });
    fireEvent.click(create);
    expect(await screen.findByRole("alert")).toHaveTextContent(/Ages must be/);
    expect(asked).toEqual([]);
    expect(standIn().main.calls("POST", "/ad-studio/ads/boost")).toHaveLength(0);

    fireEvent.change(number("Minimum age"), { target: { value: "21" } });
    fireEvent.change(number("Maximum age"), { target: { value: "44" } });
    fireEvent.click(create);
    expect(asked).toEqual(['Create a PAUSED ad for "Variant 1" ($5/day)? It won\'t spend until you activate it.']);
    await screen.findByText("❚❚ Paused");
    expect(studio.boostRequests).toEqual([expect.objectContaining({ minAge: 21, maxAge: 44, fbPostId: "fb-77" })]);
  });

  test("a pause the ad service refused says so on the card", async () => {
    const studio = openWithPost([{ adId: "ad-1", status: "ACTIVE" }]);
    studio.failUpdate.add("ad-1");
    const card = await screen.findByText("● Active").then((el) => el.closest("article")!);
    expect(within(card).getByText("1 ad · 1 active")).toBeInTheDocument();
    fireEvent.click(within(card).getByRole("button", { name: "Pause" }));
    await within(card).findByText("failed: Meta rejected the change");
    expect(studio.updates).toEqual([{ adId: "ad-1", status: "paused" }]);
    expect(within(card).getByText("● Active")).toBeInTheDocument();
  });
});

describe("interest search", () => {
  let searches: Array<{ text: string; answer: (found: AdInterest[]) => void }>;
  beforeEach(() => {
    searches = [];
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  async function picker() {
    vi.doMock("./studio-api.ts", async (original) => ({
      ...(await original<typeof import("./studio-api.ts")>()),
      searchInterests: (text: string) =>
        new Promise<AdInterest[]>((resolve) => searches.push({ text, answer: resolve })),
    }));
    vi.resetModules();
    await (await import("../../lib/messages.ts")).loadPageMessages("en");
    const { InterestPicker } = await import("./interest-picker.tsx");
    function Harness() {
      const [chosen, setChosen] = useState<AdInterest[]>([]);
      return <InterestPicker chosen={chosen} onChange={setChosen} />;
    }
    render(<Harness />);
    return screen.getByRole("searchbox");
  }
  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const type = (box: HTMLElement, value: string) => fireEvent.change(box, { target: { value } });

  test("waits 300 ms after the typing stops, and one letter clears it all", async () => {
    const box = await picker();
    type(box, "m");
    await advance(1000);
    expect(searches).toEqual([]);
    type(box, "me");
    expect(screen.getByText("searching…")).toBeInTheDocument();
    await advance(299);
    type(box, "med");
    await advance(299);
    expect(searches).toEqual([]);
    await advance(1);
    expect(searches.map((s) => s.text)).toEqual(["med"]);
    type(box, "m");
    expect(screen.queryByText("searching…")).toBeNull();
  });

  test("an answer to a query changed since is ignored", async () => {
    const box = await picker();
    type(box, "med");
    await advance(300);
    type(box, "medit");
    await advance(300);
    expect(searches.map((s) => s.text)).toEqual(["med", "medit"]);
    await act(async () =>
      searches[1]!.answer([
        {
          id: "2",
          name: "Meditation",
          topic: "Wellness",
          audienceSizeLowerBound: 1500,
          audienceSizeUpperBound: 2_300_000,
        },
      ]),
    );
    await act(async () => searches[0]!.answer([{ id: "1", name: "Medicine" }]));
    expect(screen.queryByText(/Medicine/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Meditation · Wellness · 2k–2.3M" }));
    expect(screen.getByRole("button", { name: "× Meditation" })).toBeInTheDocument();
    expect(box).toHaveValue("");
  });
});
