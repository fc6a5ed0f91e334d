import { useStandIn } from "../../../test-support/stand-in.ts";
import {
  indexedDbUnderTest,
  sqliteUnderTest,
  type BackendUnderTest,
  bridgeOverSwitch,
  shell,
} from "../storage/store-test-harness.ts";
import { eventually } from "../../../test-support/stand-in.ts";
import { isoAt, openPage, type Page } from "./memory-test-page.ts";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

const { standIn, ready } = useStandIn();
beforeAll(() => ready);

const T0 = 1_750_000_000_000;

function serverTurns(n: number, device: string, from = 0) {
  return Array.from({ length: n }, (_, i) => ({
    device_id: device,
    turn_at: isoAt((from + i) * 1000),
    user_message: `question ${from + i}`,
    assistant_message: `answer ${from + i}`,
  }));
}

function seedContext(entries: Array<{ device: string; key: string; value: unknown; at: number }>) {
  const context = standIn().main.memoryOf("user-1").context;
  for (const e of entries) {
    context.set(`${e.device}\n${e.key}`, {
      key: e.key,
      value: typeof e.value === "string" ? e.value : JSON.stringify(e.value),
      updated_at: isoAt(e.at),
    });
  }
}

describe.each<BackendUnderTest>([indexedDbUnderTest(), sqliteUnderTest()])("memory sync over $name", (backend) => {
  let page: Page;
  beforeEach(async () => {
    page = await openPage(standIn(), backend, shell);
  });
  afterEach(() => {
    vi.useRealTimers();
    backend.stop();
  });

  describe("conversation pull", () => {
    it.each([
      { name: "a page of only own-device turns", pages: [serverTurns(3, "device-a")], stored: 0, requests: 1 },
      { name: "199 turns", pages: [serverTurns(199, "device-b")], stored: 199, requests: 1 },
      {
        name: "200 turns",
        pages: [serverTurns(200, "device-b"), serverTurns(1, "device-b", 200)],
        stored: 201,
        requests: 2,
      },
      {
        name: "200 mixed turns",
        pages: [serverTurns(100, "device-a").concat(serverTurns(100, "device-b", 100))],
        stored: 100,
        requests: 2,
      },
    ])(
      "$name: stores the other devices' turns and moves the cursor to the last one",
      async ({ pages, stored, requests }) => {
        standIn()
          .main.memoryOf("user-1")
          .turns.push(...pages.flat());
        const last = pages.flat().at(-1)!.turn_at;

        expect(await page.sync.pullConversations(page.token)).toBe(stored);

        const calls = standIn().main.calls("GET", "/sync/conversations");
        expect(calls.map((c) => c.path)).toEqual(
          [
            `/sync/conversations?limit=200`,
            `/sync/conversations?since=${encodeURIComponent(pages[0].at(-1)!.turn_at)}&limit=200`,
          ].slice(0, requests),
        );
        expect(await page.store.countConversations()).toBe(stored);
        expect(await page.store.getMetadata("last_sync_pull_cursor")).toBe(last);
      },
    );

    it("stores a pulled turn sealed under its device and time, once however often it comes", async () => {
      standIn()
        .main.memoryOf("user-1")
        .turns.push(...serverTurns(2, "device-b"));
      expect(await page.sync.pullConversations(page.token)).toBe(2);
      await page.store.setMetadata("last_sync_pull_cursor", "");
      expect(await page.sync.pullConversations(page.token)).toBe(2);

      const turns = await page.store.listConversations();
      expect(turns).toEqual([
        {
          id: `sync-device-b-${isoAt(0)}`,
          sessionId: "sync-device-b",
          userMessage: "question 0",
          assistantMessage: "answer 0",
          createdAt: T0,
        },
        {
          id: `sync-device-b-${isoAt(1000)}`,
          sessionId: "sync-device-b",
          userMessage: "question 1",
          assistantMessage: "answer 1",
          createdAt: T0 + 1000,
        },
      ]);
      expect((await backend.rawTexts("conversations")).every((t) => t.startsWith("enc1:"))).toBe(true);
    });

    it("stops when a service that answers `since` inclusively sends the same full page again", async () => {
      const page200 = serverTurns(199, "device-b").concat(serverTurns(1, "device-b", 198)); // last two share a time
      standIn().main.route("GET", "/sync/conversations", () => ({ status: 200, body: { turns: page200 } }));
      await page.sync.pullConversations(page.token);
      expect(standIn().main.calls("GET", "/sync/conversations")).toHaveLength(2);
      expect(await page.store.countConversations()).toBe(199);
      expect(await page.store.getMetadata("last_sync_pull_cursor")).toBe(isoAt(198_000));
    });

    it.each([
      ["an error status", { status: 500, body: { error: "down" } }],
      ["a reply that is not JSON", { status: 200, body: "<html>" }],
      ["a dropped connection", { drop: true }],
    ])("keeps the pages already stored when a later page fails with %s, and says it failed", async (_, failure) => {
      standIn()
        .main.memoryOf("user-1")
        .turns.push(...serverTurns(250, "device-b"));
      standIn().main.route("GET", "/sync/conversations", (req, main) =>
        req.path.includes("since")
          ? failure
          : { status: 200, body: { turns: main.memoryOf("user-1").turns.slice(0, 200) } },
      );
      await expect(page.sync.pullConversations(page.token)).rejects.toThrow(page.sync.SyncFailedError);
      expect(await page.store.countConversations()).toBe(200);
      expect(await page.store.getMetadata("last_sync_pull_cursor")).toBe(isoAt(199_000));
    });
  });

  describe("conversation push", () => {
    it("sends own turns in batches of 50, resumes after a failed batch, and never sends pulled turns back", async () => {
      standIn()
        .main.memoryOf("user-1")
        .turns.push(...serverTurns(3, "device-b"));
      await page.sync.pullConversations(page.token);
      let clock = T0 + 10_000;
      vi.spyOn(Date, "now").mockImplementation(() => clock++);
      for (let i = 0; i < 120; i++) await page.store.addConversation("tab-1", `q${i}`, `a${i}`);
      const own = (await page.store.listConversations()).filter((t) => t.sessionId === "tab-1");

      const main = standIn().main;
      main.script("POST", "/sync/conversations", { status: 200, body: {} }, { status: 503, body: {} });
      await expect(page.sync.pushConversations(page.token)).rejects.toThrow(page.sync.SyncFailedError);
      expect(main.calls("POST", "/sync/conversations")).toHaveLength(2);
      expect(await page.store.getMetadata("last_sync_push_cursor")).toBe(String(own[49].createdAt));

      await page.sync.pushConversations(page.token);
      const sent = main.calls("POST", "/sync/conversations").map((c) => c.json.turns as Array<Record<string, string>>);
      expect(sent.map((b) => b.length)).toEqual([50, 50, 50, 20]);
      expect(sent[2][0]).toEqual({
        device_id: "device-a",
        turn_at: new Date(own[50].createdAt).toISOString(),
        user_message: "q50",
        assistant_message: "a50",
      });
      expect(sent.flat().some((t) => t.device_id !== "device-a")).toBe(false);
      expect(await page.store.getMetadata("last_sync_push_cursor")).toBe(String(own[119].createdAt));

      await page.sync.pushConversations(page.token);
      expect(main.calls("POST", "/sync/conversations")).toHaveLength(4);
    });
  });

  describe("context push", () => {
    it("folds ten schedule calls into one push five seconds after the last", async () => {
      await page.store.upsertEntity({ id: "e1", type: "person", name: "Mia", confidence: 0.9 });
      const pushes = () => standIn().main.calls("POST", "/sync/context").length;
      const ticks = () => new Promise((r) => setImmediate(r));
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      for (let i = 0; i < 10; i++) {
        await page.sync.scheduleMemoryContextPush();
        vi.advanceTimersByTime(400);
      }
      vi.advanceTimersByTime(5000 - 400 - 1);
      for (let i = 0; i < 5; i++) await ticks();
      expect(pushes()).toBe(0);
      vi.advanceTimersByTime(1);
      vi.useRealTimers();
      await eventually(() => pushes() === 1);
      await new Promise((r) => setTimeout(r, 50));
      expect(pushes()).toBe(1);
    });

    it("sends nothing from an empty store", async () => {
      await page.sync.pushMemoryContext();
      expect(standIn().main.requests).toEqual([]);
    });

    it("sends the entries in order, texts unsealed, the 100 newest embeddings, empty ones left out", async () => {
      let clock = T0;
      vi.spyOn(Date, "now").mockImplementation(() => (clock += 10));
      for (let i = 0; i < 105; i++) await page.store.saveEmbedding(`t${i}`, `text ${i}`, [i, 1]);
      await page.store.upsertEntity({ id: "e1", type: "person", name: "Mia", confidence: 0.9 });
      await page.store.addRelationship("e1", "e2", "sister_of");
      await page.store.setMetadata("profile", JSON.stringify({ city: "Oslo" }));
      await page.store.setMetadata("profile_skills", "[]");
      await page.store.setMetadata("profile_identity", JSON.stringify({ name: "Ada" }));
      await page.sync.pushMemoryContext();

      const [push] = standIn().main.calls("POST", "/sync/context");
      expect(push.headers.authorization).toBe(`Bearer ${page.token}`);
      expect(push.json.device_id).toBe("device-a");
      const entries = push.json.entries as Array<{ key: string; value: string }>;
      expect(entries.map((e) => e.key)).toEqual([
        "profile",
        "entities",
        "relationships",
        "embeddings",
        "profile_identity",
      ]);
      const embeddings = JSON.parse(entries[3].value) as Array<{ id: string; text: string }>;
      expect(embeddings).toHaveLength(100);
      expect(embeddings[0]).toMatchObject({ id: "t104", text: "text 104", vector: [104, 1] });
      expect(embeddings.at(-1)!.id).toBe("t5");
      expect(JSON.parse(entries[2].value)).toEqual([
        {
          key: "e1||e2||sister_of",
          fromId: "e1",
          toId: "e2",
          type: "sister_of",
          weight: 1,
          updatedAt: expect.any(Number),
        },
      ]);
    });
  });

  describe("context pull", () => {
    it("merges every device's entries by the rules of each key", async () => {
      await page.store.setMetadata("persona_addendum", "local persona");
      await page.store.setMetadata("profile", JSON.stringify({ local_only: true }));
      await page.store.setMetadata("profile_education", "local education");
      await page.store.saveEmbedding("shared", "mine", [1, 0]);
      await page.store.addRelationship("x", "y", "knows", 2);
      seedContext([
        { device: "device-b", key: "profile", value: { city: "Oslo", job: "pilot" }, at: 2000 },
        { device: "device-c", key: "profile", value: { city: "Bergen" }, at: 1000 },
        { device: "device-d", key: "profile", value: "{not json", at: 3000 },
        { device: "device-b", key: "persona_addendum", value: "", at: 5000 },
        { device: "device-c", key: "persona_addendum", value: "", at: 1000 },
        { device: "device-b", key: "profile_education", value: "older", at: 1000 },
        { device: "device-c", key: "profile_education", value: "newer", at: 2000 },
        { device: "device-d", key: "profile_education", value: "", at: 3000 },
        {
          device: "device-b",
          key: "entities",
          value: [{ id: "e1", type: "person", name: "Mia", confidence: 0.6, createdAt: 1 }],
          at: 1,
        },
        {
          device: "device-c",
          key: "entities",
          value: [{ id: "e1", type: "pet", name: "Mia the cat", confidence: 0.9, createdAt: 1 }],
          at: 1,
        },
        {
          device: "device-b",
          key: "relationships",
          value: [{ key: "x||y||knows", fromId: "x", toId: "y", type: "knows", weight: 5, updatedAt: 1 }],
          at: 1,
        },
        {
          device: "device-c",
          key: "relationships",
          value: [
            { key: "x||y||knows", fromId: "x", toId: "y", type: "knows", weight: 1, updatedAt: 1 },
            { key: "y||z||likes", fromId: "y", toId: "z", type: "likes", weight: 0.5, updatedAt: 1 },
          ],
          at: 1,
        },
        {
          device: "device-b",
          key: "embeddings",
          value: [
            { id: "shared", text: "theirs", vector: [0, 1], createdAt: 5 },
            { id: "old", text: "old text", vector: [1, 1], createdAt: T0 - 1 },
          ],
          at: 1,
        },
        {
          device: "device-c",
          key: "embeddings",
          value: [{ id: "old", text: "second copy", vector: [2, 2], createdAt: T0 }],
          at: 1,
        },
      ]);

      const snapshot = async () => ({
        profile: JSON.parse(await page.store.getMetadata("profile")),
        persona: await page.store.getMetadata("persona_addendum"),
        education: await page.store.getMetadata("profile_education"),
        entities: (await page.store.allEntities()).map(({ id, type, name, confidence }) => ({
          id,
          type,
          name,
          confidence,
        })),
        weights: Object.fromEntries((await page.store.allRelationships()).map((r) => [r.key, r.weight])),
        embeddings: (await page.store.allEmbeddings())
          .map(({ id, text, vector, createdAt }) => ({ id, text, vector, createdAt }))
          .sort((a, b) => a.id.localeCompare(b.id)),
      });
      await page.sync.pullMemoryContext(page.token);
      const once = await snapshot();
      expect(once.profile).toEqual({ city: "Oslo", job: "pilot" });
      expect(once.persona).toBe("local persona");
      expect(once.education).toBe("newer");
      expect(once.entities).toEqual([{ id: "e1", type: "pet", name: "Mia the cat", confidence: 0.9 }]);
      expect(once.weights).toEqual({ "x||y||knows": 5, "y||z||likes": 0.5 });
      expect(once.embeddings).toEqual([
        { id: "old", text: "old text", vector: [1, 1], createdAt: T0 - 1 },
        { id: "shared", text: "mine", vector: [1, 0], createdAt: expect.any(Number) },
      ]);
      expect(standIn().main.calls("GET", "/sync/context")[0].headers["x-device-fingerprint"]).toBe("device-a");

      await page.sync.pullMemoryContext(page.token);
      expect(await snapshot()).toEqual(once);
    });

    it.each([
      ["an error status", { status: 500, body: { entries: [] } }],
      ["a reply that is not JSON", { status: 200, body: "oops" }],
      ["a dropped connection", { drop: true }],
    ])("changes nothing on %s, and says it failed", async (_, answer) => {
      await page.store.setMetadata("profile", '{"a":1}');
      standIn().main.script("GET", "/sync/context", answer);
      await expect(page.sync.pullMemoryContext(page.token)).rejects.toThrow(page.sync.SyncFailedError);
      expect(await page.store.getMetadata("profile")).toBe('{"a":1}');
    });

    it("is refused without a valid token and leaves the store alone", async () => {
      seedContext([{ device: "device-b", key: "persona_addendum", value: "theirs", at: 1 }]);
      await expect(page.sync.pullMemoryContext("not-a-session")).rejects.toThrow(page.sync.SyncFailedError);
      expect(await page.store.getMetadata("persona_addendum")).toBe("");
    });

    it("keeps a profile fact written a second before the pull", async () => {
      seedContext([{ device: "device-b", key: "profile", value: { city: "Oslo" }, at: 1 }]);
      const profile = await import("./profile.ts");
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      await profile.updateProfileField("pet", "cat");
      vi.advanceTimersByTime(1000);
      vi.useRealTimers();
      await page.sync.pullMemoryContext(page.token);
      expect(await profile.getProfile()).toEqual({ city: "Oslo", pet: "cat" });
    });
  });

  it("two devices sharing one service converge", async () => {
    const a = page;
    await a.store.addConversation("tab-a", "my sister is Mia", "noted");
    await a.store.upsertEntity({ id: "mia", type: "person", name: "Mia", confidence: 0.8 });
    await a.store.addRelationship("me", "mia", "sister_of");
    await a.store.saveEmbedding("emb-a", "my sister is Mia", [1, 0, 0]);
    await a.store.setMetadata("profile", JSON.stringify({ city: "Oslo" }));
    await a.sync.pushMemoryContext();
    await a.sync.pushConversations(a.token);

    const b = await openPage(standIn(), backend, shell, { device: "device-b" });
    await b.store.addConversation("tab-b", "I moved to Bergen", "exciting");
    await b.sync.pullMemoryContext(b.token);
    await b.sync.pullConversations(b.token);
    await b.store.setMetadata(
      "profile",
      JSON.stringify({ ...JSON.parse(await b.store.getMetadata("profile")), city: "Bergen" }),
    );
    await b.store.addRelationship("me", "mia", "sister_of");
    await b.sync.pushMemoryContext();
    await b.sync.pushConversations(b.token);

    a.act();
    await a.sync.pullMemoryContext(a.token);
    await a.sync.pullConversations(a.token);
    b.act();
    await b.sync.pullMemoryContext(b.token);
    await b.sync.pullConversations(b.token);

    const view = async (p: Page) => ({
      profile: JSON.parse(await p.store.getMetadata("profile")),
      entities: (await p.store.allEntities()).map((e) => e.name),
      weights: (await p.store.allRelationships()).map((r) => [r.key, r.weight]),
      embeddings: (await p.store.allEmbeddings()).map((e) => [e.id, e.text]),
      texts: (await p.store.listConversations()).map((t) => t.userMessage).sort(),
    });
    const seenByA = await view(a);
    expect(seenByA).toEqual(await view(b));
    expect(seenByA).toEqual({
      profile: { city: "Bergen" },
      entities: ["Mia"],
      weights: [["me||mia||sister_of", 2]],
      embeddings: [["emb-a", "my sister is Mia"]],
      texts: ["I moved to Bergen", "my sister is Mia"],
    });
  });
});
