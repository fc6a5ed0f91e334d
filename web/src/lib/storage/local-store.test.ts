import {
  indexedDbUnderTest,
  settableClock,
  sqliteUnderTest,
  type BackendUnderTest,
  bridgeOverSwitch,
  shell,
} from "./store-test-harness.ts";
import { makeJwt } from "../../../test-support/stand-in-server.mjs";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

type Store = typeof import("./local-store.ts");
type Sealing = typeof import("./sealed-text.ts");

const DAY = 86_400_000;
const T0 = 1_750_000_000_000;
const TOKEN = makeJwt({ sub: "user-1", exp: 100 });

// A fresh page: new module state (no key, no open database) over the same stored data.
async function loadPage(): Promise<{ store: Store; sealing: Sealing }> {
  vi.resetModules();
  return { store: await import("./local-store.ts"), sealing: await import("./sealed-text.ts") };
}

describe.each<BackendUnderTest>([indexedDbUnderTest(), sqliteUnderTest()])("local store over $name", (backend) => {
  let store: Store;
  let sealing: Sealing;

  beforeEach(async () => {
    backend.start(shell);
    ({ store, sealing } = await loadPage());
    await sealing.deriveSealingKey(TOKEN);
  });
  afterEach(() => backend.stop());

  describe("metadata", () => {
    it("reads a key never written as empty text and keeps the last value written", async () => {
      expect(await store.LocalStore.getMetadata("user_name")).toBe("");
      await store.LocalStore.setMetadata("user_name", "Ada");
      await store.LocalStore.setMetadata("user_name", '{"json":true}');
      await store.LocalStore.setMetadata("onboarding_done", "1");
      expect(await store.LocalStore.getMetadata("user_name")).toBe('{"json":true}');
      expect(await store.LocalStore.getMetadata("onboarding_done")).toBe("1");
    });

    it('turns a data-access switch off only for exactly "false"', async () => {
      expect(await store.LocalStore.getDataAccess()).toEqual({
        calendar: true,
        reminders: true,
        email: true,
        clipboard: true,
        screen: true,
      });
      await store.LocalStore.setDataAccess("email", false);
      await store.LocalStore.setMetadata("data_access_calendar", "False");
      await store.LocalStore.setMetadata("data_access_screen", "0");
      await store.LocalStore.setDataAccess("clipboard", true);
      expect(await store.LocalStore.getMetadata("data_access_email")).toBe("false");
      expect(await store.LocalStore.getMetadata("data_access_clipboard")).toBe("true");
      expect(await store.LocalStore.getDataAccess()).toEqual({
        calendar: true,
        reminders: true,
        email: false,
        clipboard: true,
        screen: true,
      });
    });
  });

  describe("conversations", () => {
    it("stores turns sealed under a new id and reads them back in order", async () => {
      const clock = settableClock(T0);
      const first = await store.addConversation("tab-1", "hello", "hi there");
      clock.now += 10;
      await store.addConversation("tab-2", "other tab", "ok");
      clock.now += 10;
      await store.addConversation("tab-1", "how are you?", "fine — thanks ✨");

      expect(first).toMatch(new RegExp(`^tab-1-${T0}-[0-9a-z]+$`));
      for (const raw of await backend.rawTexts("conversations")) expect(raw.startsWith("enc1:")).toBe(true);

      const tab1 = await store.listConversations("tab-1");
      expect(tab1.map((t) => [t.sessionId, t.userMessage, t.assistantMessage, t.createdAt])).toEqual([
        ["tab-1", "hello", "hi there", T0],
        ["tab-1", "how are you?", "fine — thanks ✨", T0 + 20],
      ]);
      expect(tab1[0].id).toBe(first);
      expect((await store.listConversations()).map((t) => t.userMessage)).toEqual([
        "hello",
        "other tab",
        "how are you?",
      ]);
      expect(await store.countConversations()).toBe(3);
    });

    it("gives the recent turns oldest first and the newest turns newest first", async () => {
      const clock = settableClock(T0);
      expect(await store.recentConversations()).toEqual([]);
      await store.addConversation("s", "one", "1");
      clock.now += 1;
      await store.addConversation("s", "two", "2");
      expect((await store.recentConversations()).map((t) => t.userMessage)).toEqual(["one", "two"]);
      expect((await store.newestConversations()).map((t) => t.userMessage)).toEqual(["two", "one"]);
      for (let i = 0; i < 8; i++) {
        clock.now += 1;
        await store.addConversation("s", `m${i}`, "");
      }
      expect((await store.recentConversations(3)).map((t) => t.userMessage)).toEqual(["m5", "m6", "m7"]);
      expect((await store.newestConversations(2)).map((t) => t.userMessage)).toEqual(["m7", "m6"]);
      expect(await store.recentConversations()).toHaveLength(6);
    });

    it("purges only turns older than seven days", async () => {
      const clock = settableClock(T0 - 8 * DAY);
      await store.addConversation("s", "eight days", "");
      clock.now = T0 - 7 * DAY;
      await store.addConversation("s", "exactly seven days", "");
      clock.now = T0 - 7 * DAY + 3_600_000;
      await store.addConversation("s", "six days 23 hours", "");
      clock.now = T0;
      await store.addConversation("s", "today", "");
      await store.purgeOldConversations();
      expect((await store.listConversations()).map((t) => t.userMessage)).toEqual([
        "exactly seven days",
        "six days 23 hours",
        "today",
      ]);
    });
  });

  describe("embeddings", () => {
    it("keeps vectors as given and texts sealed", async () => {
      const clock = settableClock(T0);
      const vector = [0.25, -1.5, 3, 1e-7];
      await store.saveEmbedding("turn-a", "about the garden", vector);
      clock.now += 5;
      await store.saveEmbedding("turn-b", "about the sea", [1, 2]);
      expect((await backend.rawTexts("embeddings")).every((t) => t.startsWith("enc1:"))).toBe(true);
      const all = await store.allEmbeddings();
      expect(all.find((e) => e.id === "turn-a")).toEqual({
        id: "turn-a",
        text: "about the garden",
        vector,
        createdAt: T0,
      });
      expect((await store.newestEmbeddings()).map((e) => e.id)).toEqual(["turn-b", "turn-a"]);
      expect((await store.newestEmbeddings(1)).map((e) => e.text)).toEqual(["about the sea"]);
    });

    it("keeps the 500 newest, a re-saved one counting as newest", async () => {
      const clock = settableClock(T0);
      for (let i = 0; i < 500; i++) {
        clock.now += 1;
        await store.saveEmbedding(`e${i}`, `t${i}`, [i]);
      }
      clock.now += 1;
      await store.saveEmbedding("e0", "t0 again", [0]);
      clock.now += 1;
      await store.saveEmbedding("e500", "t500", [500]);

      const ids = new Set((await store.allEmbeddings()).map((e) => e.id));
      expect(ids.size).toBe(500);
      expect(ids.has("e0")).toBe(true);
      expect(ids.has("e1")).toBe(false);
      expect(ids.has("e2")).toBe(true);
      expect(ids.has("e500")).toBe(true);
      clock.now += 1;
      await store.saveEmbedding("e501", "t501", [501]);
      const after = new Set((await store.allEmbeddings()).map((e) => e.id));
      expect([after.size, after.has("e2"), after.has("e0")]).toEqual([500, false, true]);
    });
  });

  describe("entity graph", () => {
    it("keeps an entity's first createdAt when it is updated", async () => {
      const clock = settableClock(T0);
      await store.upsertEntity({ id: "p1", type: "person", name: "Sam", confidence: 0.5 });
      clock.now += 1000;
      await store.upsertEntity({ id: "p1", type: "friend", name: "Samuel", confidence: 1 });
      expect(await store.allEntities()).toEqual([
        { id: "p1", type: "friend", name: "Samuel", confidence: 1, createdAt: T0 },
      ]);
    });

    it("adds weights of the same relationship and keeps the other direction apart", async () => {
      const clock = settableClock(T0);
      await store.addRelationship("a", "b", "knows");
      clock.now += 50;
      await store.addRelationship("a", "b", "knows", 2);
      await store.addRelationship("b", "a", "knows", 0.5);
      const rels = (await store.allRelationships()).sort((x, y) => x.key.localeCompare(y.key));
      expect(rels).toEqual([
        { key: "a||b||knows", fromId: "a", toId: "b", type: "knows", weight: 3, updatedAt: T0 + 50 },
        { key: "b||a||knows", fromId: "b", toId: "a", type: "knows", weight: 0.5, updatedAt: T0 + 50 },
      ]);
    });

    it("ranks entities by the weights they take part in, a self-relationship counting twice", async () => {
      for (const id of ["a", "b", "c", "d", "lonely"]) {
        await store.upsertEntity({ id, type: "topic", name: id.toUpperCase(), confidence: 0.9 });
      }
      await store.addRelationship("a", "b", "near", 1); // a 1, b 1
      await store.addRelationship("c", "c", "self", 2.5); // c 5
      await store.addRelationship("d", "a", "near", 2.25); // d 2.25, a 3.25
      await store.addRelationship("ghost", "b", "near", 10); // no such entity
      expect((await store.topEntities()).map((e) => e.id)).toEqual(["b", "c", "a", "d", "lonely"]);
      expect((await store.topEntities(2)).map((e) => e.name)).toEqual(["B", "C"]);
      const [top] = await store.topEntities(1);
      expect(top).toMatchObject({ id: "b", type: "topic", confidence: 0.9 });
      expect(typeof top.createdAt).toBe("number");
    });

    it("leaves relationships in place when an entity is deleted", async () => {
      await store.upsertEntity({ id: "a", type: "t", name: "A", confidence: 1 });
      await store.upsertEntity({ id: "b", type: "t", name: "B", confidence: 1 });
      await store.addRelationship("a", "b", "r", 4);
      await store.deleteEntity("a");
      await store.deleteEntity("never-there");
      expect((await store.allEntities()).map((e) => e.id)).toEqual(["b"]);
      expect((await store.allRelationships()).map((r) => r.key)).toEqual(["a||b||r"]);
      expect((await store.topEntities()).map((e) => e.id)).toEqual(["b"]);
    });
  });

  describe("sealing across sessions", () => {
    it("reads every sealed text after a token refresh and after a restart", async () => {
      await store.addConversation("s", "my sister is Mia", "noted");
      await store.saveEmbedding("x", "my sister is Mia", [1]);
      const docs = await import("./db.ts");
      const docId = await docs.saveDocument({ title: "Memo", content: "# Mia's birthday" });

      const readAll = async (s: Store, d: typeof docs) => [
        (await s.listConversations()).map((t) => [t.userMessage, t.assistantMessage]),
        (await s.allEmbeddings()).map((e) => e.text),
        (await d.getDocument(docId))?.content,
      ];
      const expected = [[["my sister is Mia", "noted"]], ["my sister is Mia"], "# Mia's birthday"];

      await sealing.deriveSealingKey(makeJwt({ sub: "user-1", exp: 999, iat: 500 }));
      expect(await readAll(store, docs)).toEqual(expected);

      const page = await loadPage();
      const pageDocs = await import("./db.ts");
      expect(await readAll(page.store, pageDocs)).toEqual([[["", ""]], [""], ""]);
      await page.sealing.deriveSealingKey(makeJwt({ sub: "user-1", exp: 5000 }));
      expect(await readAll(page.store, pageDocs)).toEqual(expected);
    });

    it("stores plain while no key exists and reads both kinds side by side", async () => {
      await store.addConversation("s", "sealed", "sealed");
      sealing.clearSealingKey();
      await store.addConversation("s", "plain", "plain");
      const raw = await backend.rawTexts("conversations");
      expect(raw.filter((t) => t === "plain")).toHaveLength(2);
      expect((await store.listConversations()).map((t) => t.userMessage).sort()).toEqual(["", "plain"]);
      await sealing.deriveSealingKey(TOKEN);
      expect((await store.listConversations()).map((t) => t.userMessage).sort()).toEqual(["plain", "sealed"]);
    });
  });
});

describe("choosing the back end", () => {
  const sqlite = sqliteUnderTest();
  afterEach(() => sqlite.stop());

  it("asks on every call whether the page is inside the shell", async () => {
    indexedDbUnderTest().start(shell);
    sqlite.start(shell);
    const { store } = await loadPage();
    shell.desktop = true;
    await store.LocalStore.setMetadata("where", "shell");
    shell.desktop = false;
    await store.LocalStore.setMetadata("where", "browser");
    expect(await store.LocalStore.getMetadata("where")).toBe("browser");
    shell.desktop = true;
    expect(await store.LocalStore.getMetadata("where")).toBe("shell");
  });

  it("asks the browser to keep its storage only outside the shell", async () => {
    const persist = vi.fn(() => Promise.resolve(false));
    vi.stubGlobal("navigator", { storage: { persist } });
    try {
      const { store } = await loadPage();
      shell.desktop = true;
      await store.persistStorage();
      expect(persist).not.toHaveBeenCalled();
      shell.desktop = false;
      await store.persistStorage();
      expect(persist).toHaveBeenCalledTimes(1);
      vi.stubGlobal("navigator", {});
      await expect(store.persistStorage()).resolves.toBeUndefined();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
