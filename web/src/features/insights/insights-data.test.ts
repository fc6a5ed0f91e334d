import {
  categoriesByCount,
  countInsights,
  describeEvent,
  formatDayLabel,
  groupEventsByDay,
  keepReadMarks,
  relativeAge,
  skillProgress,
  type Insight,
} from "./insights-data.ts";

const insight = (id: string, category: string, priority: string, read?: boolean): Insight => ({
  id,
  category,
  priority,
  read,
  generatedAt: 0,
  title: id,
  body: "",
});

describe("insight figures", () => {
  it("counts unread, categories in first-seen order on ties, and priorities", () => {
    const counts = countInsights([
      insight("a", "career", "high"),
      insight("b", "health", "low", true),
      insight("c", "health", "high", false),
      insight("d", "career", "medium"),
      insight("e", "wellness", "high"),
    ]);
    expect(counts).toMatchObject({ total: 5, unread: 4, byPriority: { high: 3, low: 1, medium: 1 } });
    expect(categoriesByCount(counts)).toEqual([
      ["career", 2],
      ["health", 2],
      ["wellness", 1],
    ]);
  });

  it("keeps this device's read marks in a newly received list", () => {
    const shown = [insight("a", "x", "low", true), insight("b", "x", "low")];
    const received = [insight("b", "x", "low"), insight("a", "x", "low", false), insight("c", "x", "low")];
    expect(keepReadMarks(received, shown).map((i) => [i.id, i.read === true])).toEqual([
      ["b", false],
      ["a", true],
      ["c", false],
    ]);
  });

  it.each([
    ["beginner", "advanced", 33],
    ["none", "expert", 0],
    ["advanced", "guru", 75],
    ["wizard", "intermediate", 0],
    ["expert", "expert", 100],
  ])("a skill gap from %s to %s fills %i%%", (currentLevel, targetLevel, width) => {
    expect(skillProgress({ currentLevel, targetLevel })).toBe(width);
  });
});

describe("the activity feed's fixed English", () => {
  it.each([
    ["web_search", "Searched the web with Orva", "🔍"],
    ["weekly_review_sent", "Weekly Review Sent", "✦"],
    ["constructor", "Constructor", "✦"],
  ])("%s reads %s", (event_type, label, icon) => {
    expect(describeEvent({ event_type })).toEqual({ label, icon });
  });

  const now = new Date("2026-03-10T12:00:00").getTime();
  it.each([
    [59 * 1000, "just now"],
    [5 * 60_000, "5m ago"],
    [61 * 60_000, "1h ago"],
    [49 * 3_600_000, "2d ago"],
  ])("an age of %i ms reads %s", (age, text) => {
    expect(relativeAge(new Date(now - age).toISOString(), now)).toBe(text);
  });

  it("groups by local day in the order the feed gives", () => {
    localStorage.setItem("orva_locale", "en");
    const events = [
      { id: "1", event_type: "tool_used", created_at: "2026-03-10T09:00:00" },
      { id: "2", event_type: "tool_used", created_at: "2026-03-09T22:00:00" },
      { id: "3", event_type: "tool_used", created_at: "2026-03-10T08:00:00" },
      { id: "4", event_type: "tool_used", created_at: "2026-03-03T08:00:00" },
    ].map((e) => ({ ...e, created_at: new Date(e.created_at).toISOString() }));
    expect(groupEventsByDay(events, now).map((g) => [g.dayLabel, g.events.map((e) => e.id)])).toEqual([
      ["Today", ["1", "3"]],
      ["Yesterday", ["2"]],
      ["Mar 3", ["4"]],
    ]);
    expect(formatDayLabel("2026-03-10T00:00:00", now)).toBe("Today");
  });
});
