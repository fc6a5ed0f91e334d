import "fake-indexeddb/auto";
import { setMetadata, getMetadata } from "../../lib/storage/metadata.ts";
import {
  addMoodEntry,
  loadMoodEntries,
  moodSeries,
  moodStats,
  parseTags,
  reflectionPromptFor,
  REFLECTION_PROMPTS,
  relativeTime,
  startOfDay,
} from "./journal.ts";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

const at = (text: string) => new Date(text).getTime();

describe("loadMoodEntries", () => {
  it("keeps the elements it can read, normalised, newest first", async () => {
    await setMetadata(
      "wellbeing_entries",
      JSON.stringify([
        { ts: 1, mood: 7 },
        { ts: "3", mood: 3 },
        { ts: 2, mood: 2.4, note: "   ", tags: [" a ", ""] },
      ]),
    );
    expect(await loadMoodEntries()).toEqual([
      { ts: 2, mood: 2, tags: ["a"] },
      { ts: 1, mood: 5 },
    ]);
  });

  it.each(["", "not json", '{"ts":1,"mood":3}', "null"])("reads %j as an empty journal", async (stored) => {
    await setMetadata("wellbeing_entries", stored);
    expect(await loadMoodEntries()).toEqual([]);
  });

  it("stores the whole list on add, without absent fields", async () => {
    await setMetadata("wellbeing_entries", "");
    const list = await addMoodEntry([{ ts: 10, mood: 4 }], { ts: 5, mood: 2 });
    expect(list.map((e) => e.ts)).toEqual([10, 5]);
    expect(JSON.parse(await getMetadata("wellbeing_entries"))).toEqual([
      { ts: 10, mood: 4 },
      { ts: 5, mood: 2 },
    ]);
  });
});

describe("moodStats", () => {
  it.each([
    ["yesterday and the day before", ["2026-03-09T09:00", "2026-03-08T21:00"], 2],
    ["today, yesterday and the day before", ["2026-03-10T08:00", "2026-03-09T09:00", "2026-03-08T09:00"], 3],
    ["only two days ago", ["2026-03-08T09:00"], 0],
    ["today with a gap before", ["2026-03-10T08:00", "2026-03-08T09:00"], 1],
  ])("streak: %s", (_, times, streak) => {
    const entries = times.map((t) => ({ ts: at(t), mood: 3 }));
    expect(moodStats(entries, at("2026-03-10T12:00")).streak).toBe(streak);
  });

  it.each([
    // The clocks go forward at 2:00 on 8 March 2026 in New York: that day has 23 hours.
    ["across the spring change", "2026-03-08T00:30", "2026-03-09T00:30", "2026-03-09T23:30"],
    // ... and back on 1 November 2026: a day of 25 hours.
    ["across the autumn change", "2026-10-31T23:30", "2026-11-01T23:30", "2026-11-01T23:45"],
  ])("in New York two consecutive days stay a streak of two %s", (_, first, second, now) => {
    process.env.TZ = "America/New_York";
    const entries = [first, second].map((t) => ({ ts: at(t), mood: 3 }));
    expect(moodStats(entries, at(now)).streak).toBe(2);
    // The day after counts the same two days back from "yesterday".
    expect(moodStats(entries, at(now) + 6 * 3_600_000 + 3_600_000).streak).toBe(2);
  });

  it("picks best and hardest days, ties to the more recent, none when they are the same day", () => {
    const now = at("2026-03-10T12:00");
    const entries = [
      { ts: at("2026-03-10T09:00"), mood: 4 },
      { ts: at("2026-03-09T09:00"), mood: 2 },
      { ts: at("2026-03-09T10:00"), mood: 3 },
      { ts: at("2026-03-05T10:00"), mood: 4 },
      // Older than the fortnight: a great day that no longer counts.
      { ts: at("2026-02-20T10:00"), mood: 5 },
    ];
    const stats = moodStats(entries, now);
    expect(stats.total).toBe(5);
    expect(stats.averageMood).toBeCloseTo(3.6);
    expect(stats.bestDay).toMatchObject({ day: startOfDay(at("2026-03-10T09:00")), mean: 4 });
    expect(stats.worstDay).toMatchObject({ day: startOfDay(at("2026-03-09T09:00")), mean: 2.5 });

    const tied = moodStats([entries[0]!, entries[3]!], now);
    expect(tied.bestDay?.day).toBe(startOfDay(entries[0]!.ts));
    expect(tied.worstDay).toBeNull();
    expect(moodStats([entries[1]!], now).worstDay).toBeNull();
    expect(moodStats([], now)).toEqual({ total: 0, averageMood: 0, streak: 0, bestDay: null, worstDay: null });
  });
});

describe("the series, prompts, tags and ages", () => {
  it("takes the 30 newest moods, oldest first", () => {
    const entries = Array.from({ length: 40 }, (_, i) => ({ ts: i, mood: (i % 5) + 1 }));
    const series = moodSeries(entries, 30);
    expect(series).toHaveLength(30);
    expect(series).toEqual(entries.slice(10).map((e) => e.mood));
  });

  it("moves one prompt a day and wraps after the fifteenth", () => {
    const now = at("2026-03-10T12:00");
    const first = REFLECTION_PROMPTS.indexOf(reflectionPromptFor(now, 0));
    expect(REFLECTION_PROMPTS.indexOf(reflectionPromptFor(now, 1))).toBe((first + 1) % 15);
    expect(reflectionPromptFor(now, 15)).toBe(reflectionPromptFor(now, 0));
    expect(REFLECTION_PROMPTS.indexOf(reflectionPromptFor(now + 86_400_000, 0))).toBe((first + 1) % 15);
  });

  it("splits tags at commas", () => {
    expect(parseTags(", work ,, sleep ")).toEqual(["work", "sleep"]);
  });

  it.each([
    [59_000, { key: "timeNow" }],
    [61 * 60_000, { key: "timeHoursAgo", n: 1 }],
    [5 * 60_000, { key: "timeMinsAgo", n: 5 }],
    [49 * 3_600_000, { key: "timeDaysAgo", n: 2 }],
  ])("an entry %i ms old reads %j", (age, expected) => {
    expect(relativeTime(1_000_000_000, 1_000_000_000 + age)).toEqual(expected);
  });
});
