import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let InsightsPage: typeof import("./insights-page.tsx").default;
let metadata: typeof import("../../lib/storage/metadata.ts");

beforeAll(async () => {
  await ready;
  ({ default: InsightsPage } = await import("./insights-page.tsx"));
  metadata = await import("../../lib/storage/metadata.ts");
});

const KEYS = ["insights_cache", "recommendations_cache", "skill_gaps_cache", "insights_generated_at"];
afterEach(async () => {
  for (const key of KEYS) await metadata.setMetadata(key, "");
});

const HOUR = 3_600_000;
const insight = (id: string, read?: boolean) => ({
  id,
  category: "career",
  priority: "high",
  read,
  generatedAt: "2026-03-01T10:00:00Z",
  title: `Insight ${id}`,
  body: "Body",
});
const recommendation = { id: "r1", type: "skill", confidence: 80, title: "Learn SQL", description: "It helps." };

function signIn() {
  const tokens = standIn().main.issueTokens({ user: "user-1" });
  localStorage.setItem("orva_token", tokens.access_token);
  return standIn().main.personalOf("user-1");
}

const asked = () =>
  standIn()
    .main.requests.filter((r) => ["/insights", "/recommendations", "/skill-gaps"].includes(r.pathname))
    .map((r) => r.pathname)
    .sort();

async function openAndSettle() {
  const view = render(<InsightsPage />);
  await screen.findByRole("heading", { level: 1, name: "Insights" });
  await waitFor(() => expect(standIn().main.calls("GET", "/events/stats")).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText("Loading insights...")).toBeNull());
  return view;
}

describe("InsightsPage", () => {
  it.each([
    [23, ["/insights"]],
    [25, ["/insights", "/recommendations", "/skill-gaps"]],
  ])("with recommendations kept %i h ago it asks %j", async (hours, paths) => {
    signIn();
    await metadata.setMetadata("recommendations_cache", JSON.stringify([recommendation]));
    await metadata.setMetadata("insights_generated_at", String(Date.now() - hours * HOUR));
    await openAndSettle();
    await waitFor(() => expect(asked()).toEqual(paths));
    expect(screen.getByText("Actions", { selector: "dt" }).nextSibling).toHaveTextContent("1");
  });

  it("discards a kept list that does not parse and asks again", async () => {
    const mine = signIn();
    mine.recommendations = [recommendation];
    await metadata.setMetadata("recommendations_cache", "{not json");
    await metadata.setMetadata("insights_generated_at", String(Date.now()));
    await openAndSettle();
    await waitFor(() => expect(asked()).toEqual(["/insights", "/recommendations", "/skill-gaps"]));
    await waitFor(async () =>
      expect(JSON.parse(await metadata.getMetadata("recommendations_cache"))).toEqual([recommendation]),
    );
    expect(Number(await metadata.getMetadata("insights_generated_at"))).toBeGreaterThan(Date.now() - HOUR);
  });

  it("marks an insight read at once, keeps it read across a refresh, and an empty answer clears nothing", async () => {
    const mine = signIn();
    mine.insights = [insight("a"), insight("b")];
    const first = await openAndSettle();
    const tab = await screen.findByRole("tab", { name: "Insights (2)" });
    fireEvent.click(tab);
    fireEvent.click(await screen.findByText("Insight a"));
    await screen.findByRole("tab", { name: "Insights (1)" });
    await waitFor(async () =>
      expect(JSON.parse(await metadata.getMetadata("insights_cache")).map((i: { read?: boolean }) => i.read)).toEqual([
        true,
        undefined,
      ]),
    );
    first.unmount();

    // The service still sends "a" unread: this device's mark stays.
    standIn().main.requests.length = 0;
    const second = await openAndSettle();
    fireEvent.click(await screen.findByRole("tab", { name: "Insights (1)" }));
    expect(document.querySelector('[data-insight="a"]')).toHaveAttribute("data-unread", "false");

    mine.insights = [];
    second.unmount();
    standIn().main.requests.length = 0;
    await openAndSettle();
    await screen.findByRole("tab", { name: "Insights (1)" });
    expect(JSON.parse(await metadata.getMetadata("insights_cache"))).toHaveLength(2);
  });

  it("shows the month's counts and the feed, and nothing but the prompt signed out", async () => {
    const mine = signIn();
    mine.stats = { conversations: 7, tools_used: 3 };
    mine.events = Array.from({ length: 12 }, (_, i) => ({
      id: `e${i}`,
      event_type: i === 0 ? "weekly_review_sent" : "tool_used",
      created_at: new Date(Date.now() - i * 60_000).toISOString(),
    }));
    const view = await openAndSettle();
    expect(standIn().main.calls("GET", "/events")[0]?.path).toBe("/events?limit=10");
    expect(await screen.findByText("7 conversations", { exact: false })).toBeInTheDocument();
    expect(screen.getByText("3 tools used", { exact: false })).toBeInTheDocument();
    expect(document.querySelectorAll("[data-event]")).toHaveLength(10);
    expect(screen.getByText("Weekly Review Sent")).toBeInTheDocument();

    view.unmount();
    localStorage.removeItem("orva_token");
    standIn().main.requests.length = 0;
    render(<InsightsPage />);
    expect(screen.getByText("Sign in to view your insights.")).toBeInTheDocument();
    expect(screen.queryByRole("tab")).toBeNull();
    expect(standIn().main.requests).toEqual([]);
  });
});
