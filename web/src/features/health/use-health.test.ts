import { readHealthKitSummary } from "./use-health.ts";

describe("readHealthKitSummary", () => {
  it.each([false, null, new Error("Command plugin:healthkit|request_health_authorization not allowed by ACL")])(
    "stops at an authorisation answered %s",
    async (answer) => {
      const calls: string[] = [];
      const invoke = async <T>(cmd: string): Promise<T> => {
        calls.push(cmd);
        if (answer instanceof Error) throw answer;
        return answer as T;
      };
      expect(await readHealthKitSummary(invoke)).toBeNull();
      expect(calls).toEqual(["plugin:healthkit|request_health_authorization"]);
    },
  );

  it("asks the five types over their own spans and builds the summary, a failed query counting as none", async () => {
    const asked: Array<Record<string, unknown>> = [];
    const invoke = async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      if (cmd.endsWith("request_health_authorization")) {
        expect(args).toEqual({ types: ["steps", "heart_rate", "weight", "active_energy", "sleep"] });
        return true as T;
      }
      asked.push(args);
      if (args.dataType === "weight") throw new Error("no scale");
      if (args.dataType === "heart_rate") return [{ value: 70 }, { value: 64 }] as T;
      return [] as T;
    };
    const before = Date.now();
    const summary = await readHealthKitSummary(invoke);
    expect(summary).toMatchObject({ steps: { today: 0, weekAvg: 0 }, heartRate: { latest: 64, unit: "bpm" } });
    expect(summary).not.toHaveProperty("weight");
    const span = (type: string) => {
      const a = asked.find((x) => x.dataType === type)!;
      expect(a.end).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      return (Date.parse(a.end as string) - Date.parse(a.start as string)) / 3_600_000;
    };
    expect(span("steps")).toBeCloseTo(168, 1);
    expect(span("sleep")).toBeCloseTo(24, 1);
    const midnight = new Date(before);
    midnight.setHours(0, 0, 0, 0);
    expect(Date.parse(asked.find((x) => x.dataType === "active_energy")!.start as string)).toBe(midnight.getTime());
  });
});
