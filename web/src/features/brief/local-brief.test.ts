import { buildLocalBrief, withTimeout } from "./local-brief.ts";

type Answers = Partial<Record<string, unknown>>;

/** A desktop whose commands answer from `answers` (text or a rejection), recording each call. */
function desktop(answers: Answers) {
  const calls: Array<[string, unknown]> = [];
  const invoke = (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    const answer = answers[cmd];
    if (answer instanceof Error) return Promise.reject(answer);
    if (answer instanceof Promise) return answer;
    return Promise.resolve(answer ?? (cmd === "get_battery_status" ? "" : "[]"));
  };
  return { calls, invoke };
}

const list = (items: unknown[]) => JSON.stringify(items);
const calendarItem = (n: number) => ({ title: `Meeting ${n}`, start: `2026-03-10T0${n}:00:00` });

describe("buildLocalBrief", () => {
  it("asks the four commands once, with their arguments", async () => {
    const { calls, invoke } = desktop({});
    await buildLocalBrief(invoke);
    expect(calls).toEqual([
      ["get_calendar_events", { days: 1 }],
      ["get_reminders", undefined],
      ["read_email", { count: 10 }],
      ["get_battery_status", undefined],
    ]);
  });

  it.each([
    {
      name: "this platform's answers: a clear day",
      answers: { get_battery_status: '{"charging":false,"percent":100,"time_remaining":""}' },
      summary: "Your schedule looks clear. A good day to focus on something that matters.",
      titles: [],
    },
    {
      name: "five calendar items and one untitled reminder",
      answers: { get_calendar_events: list([1, 2, 3, 4, 5].map(calendarItem)), get_reminders: list([{ due: "" }]) },
      summary: "You have 5 calendar events, 1 reminder today.",
      titles: ["Meeting 1", "Meeting 2", "Meeting 3", "Meeting 4"],
    },
    {
      name: "four reminders, two untitled among the first three",
      answers: {
        get_reminders: list([{ title: "Pay rent", due: "today" }, { title: "" }, {}, { title: "Fourth" }]),
      },
      summary: "You have 4 reminders today.",
      titles: ["Pay rent"],
    },
    {
      name: "one unread message",
      answers: { read_email: list([{ subject: "Hi", from: "Ada" }]) },
      summary: "You have 1 unread email today.",
      titles: ["1 unread email"],
    },
    {
      name: "two unread messages",
      answers: { read_email: list([{ subject: "" }, { subject: "Later" }]) },
      summary: "You have 2 unread emails today.",
      titles: ["2 unread emails"],
    },
    {
      name: "refused commands count as empty",
      answers: { get_calendar_events: new Error("refused"), read_email: new Error("no mail") },
      summary: "Your schedule looks clear. A good day to focus on something that matters.",
      titles: [],
    },
  ])("$name", async ({ answers, summary, titles }) => {
    const brief = await buildLocalBrief(desktop(answers).invoke);
    expect(brief.summary).toBe(summary);
    expect(brief.highlights.map((h) => h.title)).toEqual(titles);
    expect(brief.date).toBe(new Date().toISOString().slice(0, 10));
  });

  it("writes each card's body and urgency", async () => {
    const brief = await buildLocalBrief(
      desktop({
        get_calendar_events: list([{ title: "Stand-up" }]),
        get_reminders: list([
          { title: "Call", due: "17:00" },
          { title: "Milk", list: "Shopping" },
        ]),
        read_email: list([{ subject: "Invoice", from: "Bank" }]),
      }).invoke,
    );
    expect(brief.highlights).toEqual([
      { type: "calendar", title: "Stand-up", body: "" },
      { type: "reminder", title: "Call", body: "Due: 17:00", urgent: true },
      { type: "reminder", title: "Milk", body: "Shopping", urgent: false },
      { type: "reminder", title: "1 unread email", body: "Latest: Invoice — Bank" },
    ]);
  });

  it.each([
    ['{"percent":19,"charging":false}', "Battery at 19% — consider plugging in."],
    ['{"percent":19}', "Battery at 19% — consider plugging in."],
    ['{"percent":20,"charging":false}', undefined],
    ['{"percent":19,"charging":true}', undefined],
    ['{"percent":"19","charging":false}', undefined],
    ["not json", undefined],
  ])("battery %s gives the line %j", async (battery, line) => {
    const brief = await buildLocalBrief(desktop({ get_battery_status: battery }).invoke);
    expect(brief.weatherLine).toBe(line);
  });

  it("fails whole when a list does not parse", async () => {
    await expect(buildLocalBrief(desktop({ get_reminders: "{oops" }).invoke)).rejects.toThrow();
  });

  describe("with commands that hang", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("waits at most 4 s for the lists and 2 s for the battery", async () => {
      const never = (ms: number, value: string) => new Promise<string>((r) => setTimeout(() => r(value), ms));
      const hanging = desktop({
        get_calendar_events: never(10_000, list([calendarItem(1)])),
        get_battery_status: never(10_000, '{"percent":5}'),
      });
      let done = false;
      const built = buildLocalBrief(hanging.invoke).then((b) => {
        done = true;
        return b;
      });
      await vi.advanceTimersByTimeAsync(3_999);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      const brief = await built;
      expect(brief.highlights).toEqual([]);
      expect(brief.weatherLine).toBeUndefined();
    });

    it("withTimeout gives the value when it comes first and the fallback after", async () => {
      const soon = withTimeout(new Promise((r) => setTimeout(() => r("late"), 2_500)), 2_000, "fallback");
      const quick = withTimeout(Promise.resolve("value"), 2_000, "fallback");
      await vi.advanceTimersByTimeAsync(2_000);
      expect(await soon).toBe("fallback");
      expect(await quick).toBe("value");
    });
  });
});
