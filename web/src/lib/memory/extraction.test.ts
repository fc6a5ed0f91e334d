// The usage-pattern hours are local: a fixed zone keeps them the same on every
// machine (and is put back, since later test files may share this process).
const machineZone = process.env.TZ;
process.env.TZ = "Europe/Oslo";
afterAll(() => {
  if (machineZone === undefined) delete process.env.TZ;
  else process.env.TZ = machineZone;
});

import { eventually, useStandIn } from "../../../test-support/stand-in.ts";
import { indexedDbUnderTest, bridgeOverSwitch, shell } from "../storage/store-test-harness.ts";
import { openPage, type Page } from "./memory-test-page.ts";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

const { standIn, ready } = useStandIn();
beforeAll(() => ready);

type Extraction = typeof import("./extraction.ts");
type Profile = typeof import("./profile.ts");

const backend = indexedDbUnderTest();
let page: Page;
let extraction: Extraction;
let profile: Profile;

beforeEach(async () => {
  page = await openPage(standIn(), backend, shell);
  extraction = await import("./extraction.ts");
  profile = await import("./profile.ts");
});
afterEach(() => vi.useRealTimers());

// Local noon of 2025-06-15 in Oslo (summer time, UTC+2), shifted by hours.
const at = (hour: number, minute = 0) => Date.UTC(2025, 5, 15, hour - 2, minute);

async function addTurnsAt(times: number[]): Promise<void> {
  for (const [i, time] of times.entries()) {
    vi.spyOn(Date, "now").mockReturnValue(time);
    await page.store.addConversation("tab-1", `q${i}`, `a${i}`);
  }
  vi.restoreAllMocks();
}

describe("extractMemories", () => {
  it("deletes first, then upserts and adds weights (1 when none is given), then schedules a push", async () => {
    await page.store.upsertEntity({ id: "mia", type: "person", name: "Mia", confidence: 0.5 });
    await page.store.upsertEntity({ id: "old", type: "place", name: "Old town", confidence: 0.5 });
    await page.store.addRelationship("me", "mia", "sister_of", 2);
    standIn().main.script("POST", "/memory/extract", {
      status: 200,
      body: {
        entities: [{ id: "mia", type: "person", name: "Mia Berg", confidence: 0.9 }],
        relationships: [
          { fromId: "me", toId: "mia", type: "sister_of" },
          { fromId: "me", toId: "oslo", type: "lives_in", weight: 0.5 },
        ],
        deletions: ["mia", "old"],
      },
    });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await extraction.extractMemories("my sister Mia Berg", "noted");

    const [call] = standIn().main.calls("POST", "/memory/extract");
    expect(call.json).toEqual({ userMessage: "my sister Mia Berg", assistantMessage: "noted" });
    expect(call.headers.authorization).toBe(`Bearer ${page.token}`);
    expect((await page.store.allEntities()).map(({ id, name, confidence }) => ({ id, name, confidence }))).toEqual([
      { id: "mia", name: "Mia Berg", confidence: 0.9 },
    ]);
    const weights = Object.fromEntries((await page.store.allRelationships()).map((r) => [r.key, r.weight]));
    expect(weights).toEqual({ "me||mia||sister_of": 3, "me||oslo||lives_in": 0.5 });
    vi.advanceTimersByTime(5000);
    vi.useRealTimers();
    await eventually(() => standIn().main.calls("POST", "/sync/context").length === 1);
  });

  it.each([
    ["without a token", () => localStorage.removeItem("orva_token"), 0],
    [
      "on an error status",
      () => standIn().main.script("POST", "/memory/extract", { status: 500, body: { entities: [{ id: "x" }] } }),
      1,
    ],
    [
      "on a reply that is not JSON",
      () => standIn().main.script("POST", "/memory/extract", { status: 200, body: "nope" }),
      1,
    ],
  ])("changes nothing %s", async (_, arrange, requests) => {
    arrange();
    await extraction.extractMemories("hi", "hello");
    expect(standIn().main.calls("POST", "/memory/extract")).toHaveLength(requests);
    expect(await page.store.allEntities()).toEqual([]);
  });
});

describe("maybeReflect", () => {
  it.each([
    [
      "the request succeeds",
      { status: 200, body: { personaAddendum: "Prefers short answers." } },
      "Prefers short answers.",
    ],
    ["the request fails", { status: 502, body: {} }, ""],
  ])("sends nothing for nine calls and once on the tenth, resetting the count when %s", async (_, answer, addendum) => {
    // A kept addendum schedules a context push: on this test's clock, so it cannot land in a later test.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await addTurnsAt(Array.from({ length: 25 }, (_, i) => at(9, i)));
    standIn().main.script("POST", "/memory/reflect", answer);
    for (let i = 0; i < 9; i++) await extraction.maybeReflect();
    expect(standIn().main.calls("POST", "/memory/reflect")).toHaveLength(0);
    expect(await page.store.getMetadata("reflection_count")).toBe("9");

    await extraction.maybeReflect();
    const calls = standIn().main.calls("POST", "/memory/reflect");
    expect(calls).toHaveLength(1);
    const turns = calls[0].json.turns as Array<{ userMessage: string; createdAt: number }>;
    expect(turns).toHaveLength(20);
    expect(turns[0]).toMatchObject({ userMessage: "q24", createdAt: at(9, 24) });
    expect(Object.keys(turns[0])).toEqual(["id", "sessionId", "userMessage", "assistantMessage", "createdAt"]);
    expect(await page.store.getMetadata("reflection_count")).toBe("0");
    expect(await profile.getPersonaAddendum()).toBe(addendum);
  });

  it("still counts and resets without a token, sending nothing", async () => {
    localStorage.removeItem("orva_token");
    for (let i = 0; i < 10; i++) await extraction.maybeReflect();
    expect(standIn().main.requests).toEqual([]);
    expect(await page.store.getMetadata("reflection_count")).toBe("0");
  });
});

describe("usage patterns", () => {
  it.each([
    [0, "night"],
    [4, "night"],
    [5, "morning"],
    [11, "morning"],
    [12, "afternoon"],
    [16, "afternoon"],
    [17, "evening"],
    [20, "evening"],
    [21, "night"],
    [23, "night"],
  ])("partOfDay(%i) is %s", (hour, part) => {
    expect(extraction.partOfDay(hour)).toBe(part);
  });

  it.each([
    { name: "four turns", turns: [9, 9, 9, 9], entities: [], addendum: "", text: "" },
    {
      name: "six at 09:00 and six at 20:00",
      turns: [20, 20, 20, 20, 20, 20, 9, 9, 9, 9, 9, 9],
      entities: [],
      addendum: "",
      text: "The user most often talks to Orva in the morning.",
    },
    {
      name: "turns at 21:00 only",
      turns: [21, 21, 21, 21, 21],
      entities: [],
      addendum: "",
      text: "The user most often talks to Orva in the night.",
    },
    { name: "no turns, no entities, no addendum", turns: [], entities: [], addendum: "", text: "" },
    {
      name: "six named entities and an addendum",
      turns: [14, 14, 14, 14, 14],
      entities: ["A", "B", "C", "D", "E", "F"],
      addendum: "  Likes cats.  ",
      text: "The user most often talks to Orva in the afternoon. Recurring topics and people: A, B, C, D, E. Likes cats.",
    },
  ])("$name", async ({ turns, entities, addendum, text }) => {
    await addTurnsAt(turns.map((h, i) => at(h, i)));
    for (const [i, name] of entities.entries()) {
      await page.store.upsertEntity({ id: name, type: "topic", name, confidence: 1 });
      await page.store.addRelationship(name, "me", "about", 10 - i);
    }
    await profile.setPersonaAddendum(addendum);
    expect(await extraction.buildUsagePatterns()).toBe(text);
  });
});

describe("profile", () => {
  it("reads an unreadable profile as empty and starts afresh with one key, pushed 5 s later", async () => {
    await page.store.setMetadata("profile", "{broken");
    expect(await profile.getProfile()).toEqual({});
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await profile.updateProfileField("city", "Oslo");
    expect(JSON.parse(await page.store.getMetadata("profile"))).toEqual({ city: "Oslo" });
    vi.advanceTimersByTime(4999);
    expect(standIn().main.calls("POST", "/sync/context")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    vi.useRealTimers();
    await eventually(() => standIn().main.calls("POST", "/sync/context").length === 1);
    expect(standIn().main.calls("POST", "/sync/context")[0].json.entries).toEqual([
      { key: "profile", value: '{"city":"Oslo"}' },
    ]);
  });
});
