import {
  buildHealthSummary,
  clinicalSummaryText,
  formatDate,
  goalCounts,
  goalProgress,
  groupClinical,
  healthScore,
} from "./health-data.ts";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe("goals", () => {
  it("scores four goals at 100, 100, 50 and none as 50, two of four", () => {
    const goals = [{ id: "1", progress: 100 }, { id: "2", progress: 100 }, { id: "3", progress: 50 }, { id: "4" }];
    expect(healthScore(goals)).toBe(50);
    expect(goalCounts(goals)).toEqual({ total: 4, completed: 2 });
    expect(healthScore([])).toBeNull();
  });

  it.each([
    [{ id: "p", progress: 40 }, 40],
    [{ id: "profile page", category: "fitness", target: "5kg", description: "Lose weight" }, 0],
    [{ id: "half", target: "10", current_value: 5 }, 50],
    [{ id: "over", target: "10", current_value: 25 }, 100],
    [{ id: "text target", target: "5kg", current_value: 2 }, 0],
  ])("the goal %j is %i%% done", (goal, progress) => {
    expect(goalProgress(goal)).toBe(progress);
  });
});

describe("clinicalSummaryText", () => {
  it.each([
    [undefined, ""],
    [{}, ""],
    [{ notes: "   ", status: "Stable" }, "Stable"],
    [{ findings: " Clear ", summary: "Normal" }, "Normal"],
    [{ dose: 5, other: "  First text  " }, "First text"],
    [{ text: "x".repeat(150) }, `${"x".repeat(120)}...`],
    [{ text: "y".repeat(120) }, "y".repeat(120)],
  ])("%j reads %j", (content, line) => {
    expect(clinicalSummaryText(content)).toBe(line);
  });

  it("groups by the fixed type order and leaves other types out", () => {
    const record = (id: string, recordType: string) => ({
      id,
      recordType,
      title: id,
      createdAt: "2025-01-01T10:00:00Z",
    });
    const groups = groupClinical([
      record("a", "vaccination"),
      record("b", "allergy"),
      record("c", "consultation"),
      record("d", "vaccination"),
    ]);
    expect(groups.map((g) => [g.label, g.records.map((r) => r.id)])).toEqual([
      ["Consultation", ["c"]],
      ["Vaccination", ["a", "d"]],
    ]);
  });
});

describe("dates", () => {
  it.each(["America/Los_Angeles", "Pacific/Honolulu", "UTC", "Asia/Tokyo"])(
    "a bare date stays 1 March 2025 in %s",
    (tz) => {
      process.env.TZ = tz;
      expect(formatDate("2025-03-01", "en-GB", { day: "numeric", month: "long", year: "numeric" })).toBe(
        "1 March 2025",
      );
    },
  );

  it("shows a time-stamped date in the local zone", () => {
    process.env.TZ = "America/New_York";
    expect(formatDate("2025-03-01T02:00:00Z", "en-GB", { day: "numeric", month: "short" })).toBe("28 Feb");
  });
});

describe("buildHealthSummary", () => {
  it("counts today's steps from local midnight and the last samples received", () => {
    process.env.TZ = "Europe/Berlin";
    const now = new Date("2026-03-10T12:00:00+01:00");
    const summary = buildHealthSummary(
      {
        steps: [
          { value: 1000, start: "2026-03-09T09:00:00+01:00" },
          { value: 2000, start: "2026-03-09T18:00:00+01:00" },
          { value: 500, start: "2026-03-09T23:30:00+01:00" },
          { value: 1503, start: "2026-03-10T00:10:00+01:00" },
        ],
        active_energy: [{ value: 0 }],
        heart_rate: [{ value: 90 }, { value: 62.4 }],
        weight: [{ value: 70.26 }],
        sleep: [{ value: 3.24 }, { value: 4 }],
      },
      now,
    );
    expect(summary).toEqual({
      updatedAt: now.toISOString(),
      steps: { today: 1503, weekAvg: 715 },
      heartRate: { latest: 62, unit: "bpm" },
      weight: { value: 70.3, unit: "kg" },
      sleep: { durationHours: 7.2 },
    });
  });
});
