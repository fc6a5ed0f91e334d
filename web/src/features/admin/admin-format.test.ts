import {
  abExperiments,
  averageTurns,
  formatDuration,
  propertiesText,
  providerTotals,
  svgAddress,
  timeAgo,
  type AbVariantStat,
} from "./admin-format.ts";

const NOW = new Date("2026-03-01T12:00:00Z");
const before = (seconds: number) => new Date(NOW.getTime() - seconds * 1000);

describe("timeAgo", () => {
  it.each([
    [0, "0s ago"],
    [59, "59s ago"],
    [60, "1m ago"],
    [3599, "59m ago"],
    [3600, "1h ago"],
    [86_399, "23h ago"],
    [86_400, "1d ago"],
    [9 * 86_400 + 5, "9d ago"],
  ])("%i s before now reads %s", (seconds, text) => {
    expect(timeAgo(before(seconds), NOW)).toBe(text);
  });

  it("reads service time stamps", () => {
    expect(timeAgo("2026-03-01T11:58:30.500Z", NOW)).toBe("1m ago");
  });
});

describe("formatDuration", () => {
  it.each([
    ["10:00:00", "10:00:45", "45s"],
    ["10:00:00", "10:00:59", "59s"],
    ["10:00:00", "10:01:00", "1m"],
    ["10:00:00", "10:59:59", "59m"],
    ["10:00:00", "11:00:00", "1h 0m"],
    ["10:00:00", "11:05:30", "1h 5m"],
    ["10:00:00", "13:59:00", "3h 59m"],
  ])("%s to %s is %s", (start, end, text) => {
    expect(formatDuration(`2026-03-01T${start}Z`, `2026-03-01T${end}Z`)).toBe(text);
  });
});

const row = (experiment: string, variant: string, ctr: number): AbVariantStat => ({
  experiment,
  variant,
  impressions: 100,
  clicks: Math.round(ctr),
  ctr,
});

describe("A/B leaders", () => {
  it.each([
    ["a clear leader", [row("x", "a", 5), row("x", "b", 7.2), row("x", "c", 6)], ["b"], 1.2],
    ["a tie at the top", [row("x", "a", 6), row("x", "b", 6), row("x", "c", 2)], ["a", "b"], 0],
    ["a single variant", [row("x", "only", 9)], [], 0],
    ["no clicks anywhere", [row("x", "a", 0), row("x", "b", 0)], [], 0],
  ])("%s", (_, rows, leaders, margin) => {
    const [experiment] = abExperiments(rows);
    expect(experiment!.variants.filter((v) => v.leading).map((v) => v.variant)).toEqual(leaders);
    expect(experiment!.margin).toBeCloseTo(margin, 9);
  });

  it("keeps experiments in the order first seen and variants in the order received", () => {
    const experiments = abExperiments([
      row("hero", "b", 1),
      row("cta", "z", 2),
      row("hero", "a", 3),
      row("cta", "y", 1),
    ]);
    expect(experiments.map((e) => [e.name, e.variants.map((v) => v.variant)])).toEqual([
      ["hero", ["b", "a"]],
      ["cta", ["z", "y"]],
    ]);
    expect(experiments.map((e) => e.variants.find((v) => v.leading)?.variant)).toEqual(["a", "z"]);
  });
});

describe("overview and models figures", () => {
  it.each([
    [{ messages_per_session: 3.14, messages_7d: 30, sessions_7d: 12 }, 3.1],
    [{ messages_per_session: 0, messages_7d: 30, sessions_7d: 12 }, 2.5],
    [{ messages_per_session: 0, messages_7d: 30, sessions_7d: 0 }, null],
    [{}, null],
  ])("average turns of %j is %s", (stats, turns) => {
    expect(averageTurns(stats)).toBe(turns);
  });

  it("sums each provider's models and lists the largest first", () => {
    const models = [
      { provider: "google", model: "g1", count: 300 },
      { provider: "anthropic", model: "a1", count: 200 },
      { provider: "anthropic", model: "a2", count: 150 },
      { provider: "local", model: "l1", count: 10 },
    ];
    expect(providerTotals(models)).toEqual([
      { provider: "anthropic", count: 350 },
      { provider: "google", count: 300 },
      { provider: "local", count: 10 },
    ]);
  });

  it("cuts an event's properties after 60 characters", () => {
    const sixty = { k: "x".repeat(52) }; // {"k":"…"} is 8 characters around the value
    expect(propertiesText(sixty)).toHaveLength(60);
    const longer = { k: "x".repeat(53) };
    expect(propertiesText(longer)).toBe(`${JSON.stringify(longer).slice(0, 60)}...`);
    expect(propertiesText(undefined)).toBe("{}");
  });

  it("turns any drawing into an image address that decodes back to it", () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><text>#1 & 50% "q"</text></svg>';
    const address = svgAddress(svg);
    expect(address.startsWith("data:image/svg+xml;charset=utf-8,")).toBe(true);
    expect(decodeURIComponent(address.slice(address.indexOf(",") + 1))).toBe(svg);
    expect(address).not.toMatch(/[<>"#\s]/);
  });
});
