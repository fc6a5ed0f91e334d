import { act, configure, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";
import { makeVariant } from "../../../test-support/stand-in-server.mjs";
import { Pager, usePagination } from "./list-elements.tsx";

// Every wait here is a round to the stand-in, which a loaded machine can slow well past a second.
configure({ asyncUtilTimeout: 10_000 });

test("120 items page as 50, 50 and 20, and a new filter goes back to the first page", () => {
  const items = Array.from({ length: 120 }, (_, i) => i);
  const { result, rerender } = renderHook(({ key }) => usePagination(items, key), { initialProps: { key: "a" } });
  expect(result.current.pageCount).toBe(3);
  act(() => result.current.setPage(2));
  expect(result.current.pageItems).toEqual(items.slice(100));
  render(<Pager page={2} pageCount={3} total={120} onPage={() => {}} unit="variants" />);
  expect(screen.getByText("101–120 of 120 variants")).toBeInTheDocument();
  expect(screen.getByText("3 / 3")).toBeInTheDocument();
  expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
  rerender({ key: "b" });
  expect(result.current.page).toBe(0);
  expect(result.current.pageItems).toEqual(items.slice(0, 50));
});

describe("pages against the service", () => {
  const { standIn, ready } = useStandIn();
  let store: typeof import("./studio-store.tsx");
  let ReviewPanel: typeof import("./review-page.tsx").ReviewPanel;
  let RankingsPanel: typeof import("./rankings-page.tsx").RankingsPanel;
  let MetaPanel: typeof import("./meta-page.tsx").MetaPanel;
  beforeAll(async () => {
    await ready;
    store = await import("./studio-store.tsx");
    ({ ReviewPanel } = await import("./review-page.tsx"));
    ({ RankingsPanel } = await import("./rankings-page.tsx"));
    ({ MetaPanel } = await import("./meta-page.tsx"));
  });
  beforeEach(() => {
    const tokens = standIn().main.issueTokens({ user: "admin-1", admin: true });
    localStorage.setItem("orva_token", tokens.access_token);
  });

  function Loaded({ children }: { children: React.ReactNode }) {
    return store.useAdStudioStore().rootLoading ? null : children;
  }
  const inStore = (ui: React.ReactElement) =>
    render(
      <MemoryRouter>
        <store.AdStudioStoreProvider>
          <Loaded>{ui}</Loaded>
        </store.AdStudioStoreProvider>
      </MemoryRouter>,
    );
  const card = (id: string) => document.querySelector<HTMLElement>(`[data-variant="${id}"]`)!;

  test("approve toggles off to a null decision; copy issues block approving, not rejecting", async () => {
    const studio = standIn().main.studio;
    studio.variants = [
      makeVariant(1),
      makeVariant(2, {
        captions: [
          { text: "a", startSec: 0, endSec: 4 },
          { text: "b", startSec: 3, endSec: 5 },
        ],
      }),
    ];
    studio.approvals = { "v-0001": "approved" };
    inStore(<ReviewPanel />);
    await eventually(() => card("v-0001") !== null);
    const approve = within(card("v-0001")).getByRole("button", { name: "Approve", pressed: true });
    fireEvent.click(approve);
    await eventually(() => standIn().main.calls("POST", "/ad-studio/approvals").length === 1);
    expect(standIn().main.calls("POST", "/ad-studio/approvals")[0]!.json).toEqual({
      variantId: "v-0001",
      decision: null,
    });
    expect(within(card("v-0001")).getByRole("button", { name: "Approve" })).toHaveAttribute("aria-pressed", "false");

    const blocked = within(card("v-0002")).getByRole("button", { name: "Approve" });
    expect(blocked).toBeDisabled();
    expect(blocked).toHaveAttribute("title", "Resolve copy issues before approving");
    expect(within(card("v-0002")).getByText("⚠ caption 1 overlaps the previous caption")).toBeInTheDocument();
    fireEvent.click(within(card("v-0002")).getByRole("button", { name: "Reject" }));
    await eventually(() => studio.approvals["v-0002"] === "rejected");
  });

  test("rankings: lift bars, unknown levers left out, a listed and a vanished variant", async () => {
    const studio = standIn().main.studio;
    studio.variants = [makeVariant(1)];
    studio.leaderboard = [
      { variantId: "v-0001", score: 0, views: 10, reach: 0, engagementRate: 1, spend: 0 },
      { variantId: "gone-7", score: 0, views: 3, reach: 2, engagementRate: 0.5, spend: 1.5 },
    ];
    studio.leverStats = {
      sampleSize: 3,
      levers: {
        tone: [
          { value: "warm", lift: -130, count: 2 },
          { value: "awe", lift: 0, count: 1 },
        ],
        brandNew: [{ value: "x", lift: 5, count: 1 }],
      },
    };
    inStore(<RankingsPanel onMakeMore={() => {}} />);
    await screen.findByText("What's winning");
    expect([...document.querySelectorAll<HTMLElement>("[data-lever]")].map((e) => e.dataset.lever)).toEqual(["tone"]);
    const warm = document.querySelector<HTMLElement>('[data-lift="warm"]')!;
    expect(warm.querySelector("[data-width]")).toHaveStyle({ width: "100%" });
    expect(warm).toHaveTextContent("-130%");
    const awe = document.querySelector<HTMLElement>('[data-lift="awe"]')!;
    expect(awe.querySelector("[data-width]")).toHaveStyle({ width: "0%" });
    expect(awe).toHaveTextContent("+0%");
    // All scores 0: nothing to make more of, no top mark.
    expect(screen.queryByRole("button", { name: "★ Make more like the winners" })).toBeNull();
    expect(screen.queryByText("★ Top")).toBeNull();
    expect(screen.getByText(makeVariant(1).title)).toBeInTheDocument();
    expect(screen.getByText("gone-7")).toBeInTheDocument();
  });

  test("the paid page keeps one period's figures until the next arrives, and shows a missing cost as —", async () => {
    const studio = standIn().main.studio;
    studio.meta = (preset: string) => ({
      configured: true,
      totals: { installs: preset === "last_7d" ? 7 : 30, spend: 12, adRows: 0 },
    });
    inStore(<MetaPanel />);
    const installs = () => screen.getByText("Installs").nextElementSibling!;
    await eventually(() => screen.queryByText("Installs") !== null);
    expect(installs()).toHaveTextContent("7");
    expect(screen.getByText("Cost / install").nextElementSibling).toHaveTextContent("—");
    expect(screen.getByText(/^No delivery in this window yet/)).toBeInTheDocument();

    const gate = standIn().main.hold("GET", "/ad-studio/meta/summary");
    fireEvent.click(screen.getByRole("button", { name: "30d" }));
    await eventually(() => gate.waiting === 1);
    expect(installs()).toHaveTextContent("7");
    expect(screen.getByRole("button", { name: "Refreshing…" })).toBeDisabled();
    gate.release();
    await eventually(() => installs().textContent === "30");
    expect(
      standIn()
        .main.calls("GET", "/ad-studio/meta/summary")
        .map((r) => r.path),
    ).toEqual(["/ad-studio/meta/summary?datePreset=last_7d", "/ad-studio/meta/summary?datePreset=last_30d"]);
  });

  test("an unconfigured or failed paid summary shows the connect box with its message", async () => {
    standIn().main.script("GET", "/ad-studio/meta/summary", { status: 500 });
    inStore(<MetaPanel />);
    await screen.findByText("Connect a Meta ads token to see paid performance.");
    expect(screen.getByText("Meta performance unavailable.")).toBeInTheDocument();
  });
});
