import { sqliteUnderTest, bridgeOverSwitch, shell } from "./store-test-harness.ts";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

type Store = typeof import("./local-store.ts");

const backend = sqliteUnderTest();
let store: Store;

beforeEach(async () => {
  backend.start(shell);
  vi.resetModules();
  store = await import("./local-store.ts");
});
afterEach(() => backend.stop());

function columns(table: string): string[][] {
  const rows = backend.stand()!.database().prepare(`PRAGMA table_info(${table})`).all() as {
    name: string;
    type: string;
    notnull: bigint;
    pk: bigint;
  }[];
  return rows.map((c) => [c.name, c.type, c.pk ? "PRIMARY KEY" : c.notnull ? "NOT NULL" : ""]);
}

describe("SQLite back end", () => {
  it("creates the five tables and three indexes on first use", async () => {
    await store.countConversations();
    expect(columns("conversations")).toEqual([
      ["id", "TEXT", "PRIMARY KEY"],
      ["session_id", "TEXT", "NOT NULL"],
      ["user_message", "TEXT", "NOT NULL"],
      ["assistant_message", "TEXT", "NOT NULL"],
      ["created_at", "INTEGER", "NOT NULL"],
    ]);
    expect(columns("embeddings")).toEqual([
      ["id", "TEXT", "PRIMARY KEY"],
      ["text", "TEXT", "NOT NULL"],
      ["vector", "TEXT", "NOT NULL"],
      ["created_at", "INTEGER", "NOT NULL"],
    ]);
    expect(columns("entities")).toEqual([
      ["id", "TEXT", "PRIMARY KEY"],
      ["type", "TEXT", "NOT NULL"],
      ["name", "TEXT", "NOT NULL"],
      ["confidence", "REAL", "NOT NULL"],
      ["created_at", "INTEGER", "NOT NULL"],
    ]);
    expect(columns("relationships")).toEqual([
      ["key", "TEXT", "PRIMARY KEY"],
      ["from_id", "TEXT", "NOT NULL"],
      ["to_id", "TEXT", "NOT NULL"],
      ["type", "TEXT", "NOT NULL"],
      ["weight", "REAL", "NOT NULL"],
      ["updated_at", "INTEGER", "NOT NULL"],
    ]);
    expect(columns("metadata")).toEqual([
      ["key", "TEXT", "PRIMARY KEY"],
      ["value", "TEXT", "NOT NULL"],
    ]);
    const indexes = backend
      .stand()!
      .database()
      .prepare(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name",
      )
      .all();
    expect(indexes).toEqual([
      { name: "idx_conv_created", tbl_name: "conversations" },
      { name: "idx_conv_session", tbl_name: "conversations" },
      { name: "idx_emb_created", tbl_name: "embeddings" },
    ]);
  });

  it("stores times as integers, weights and confidences as reals, vectors as JSON text", async () => {
    await store.addConversation("s", "u", "a");
    await store.upsertEntity({ id: "e", type: "t", name: "n", confidence: 1 });
    await store.addRelationship("e", "e", "r");
    await store.saveEmbedding("v", "t", [0.5, 2]);
    const db = backend.stand()!.database();
    expect(db.prepare("SELECT typeof(created_at) AS t FROM conversations").get()).toEqual({ t: "integer" });
    expect(db.prepare("SELECT typeof(confidence) AS c, typeof(created_at) AS t FROM entities").get()).toEqual({
      c: "real",
      t: "integer",
    });
    expect(db.prepare("SELECT typeof(weight) AS w FROM relationships").get()).toEqual({ w: "real" });
    expect(db.prepare("SELECT vector FROM embeddings").get()).toEqual({ vector: "[0.5,2]" });
  });

  it("opens the database once for calls that arrive together", async () => {
    await Promise.all([store.countConversations(), store.getMetadata("a"), store.allEntities()]);
    await store.getDataAccess();
    expect(backend.stand()!.calls.filter((c) => c === "plugin:sql|load")).toHaveLength(1);
  });

  it("acts as an empty store while the database cannot be opened, and tries again on the next call", async () => {
    const stand = backend.stand()!;
    stand.failLoad = true;
    const log = vi.spyOn(console, "error").mockImplementation(() => {});

    const id = await store.addConversation("tab", "lost", "lost");
    expect(id).toMatch(/^tab-\d+-[0-9a-z]+$/);
    expect(await store.countConversations()).toBe(0);
    expect(await store.getMetadata("user_name")).toBe("");
    await expect(store.setMetadata("user_name", "x")).resolves.toBeUndefined();
    expect(await store.recentConversations()).toEqual([]);
    expect(await store.allEmbeddings()).toEqual([]);
    expect(await store.topEntities()).toEqual([]);
    // privacy switches fail closed
    expect(await store.getDataAccess()).toEqual({
      calendar: false,
      reminders: false,
      email: false,
      clipboard: false,
      screen: false,
    });
    expect(log).toHaveBeenCalledTimes(8);
    for (const call of log.mock.calls) expect(call[0]).toBe("[storage] SQLite init failed:");
    expect(String(log.mock.calls[0][1])).toContain("unable to open database file");

    stand.failLoad = false;
    await store.setMetadata("user_name", "Ada");
    expect(await store.getMetadata("user_name")).toBe("Ada");
    expect(await store.countConversations()).toBe(0);
    expect(log).toHaveBeenCalledTimes(8);
  });

  it("counts a failing table creation as a failed opening", async () => {
    const stand = backend.stand()!;
    stand.failQuery = /CREATE TABLE IF NOT EXISTS entities/;
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await store.getMetadata("k")).toBe("");
    expect(log).toHaveBeenCalledTimes(1);
    stand.failQuery = null;
    await store.setMetadata("k", "v");
    expect(await store.getMetadata("k")).toBe("v");
  });

  it("rejects an operation whose statement fails after the opening", async () => {
    await store.setMetadata("k", "v");
    backend.stand()!.database().exec("DROP TABLE metadata");
    await expect(store.getMetadata("k")).rejects.toMatch(/no such table: metadata/);
    await expect(store.setMetadata("k", "v")).rejects.toMatch(/no such table: metadata/);
  });

  // The newest 500 are kept in the same call as the save, all or nothing: a trim that fails
  // takes the new embedding back with it.
  it.each([
    ["a saved embedding", (s: Store) => s.saveEmbedding("new", "fresh", [1])],
    [
      "a pulled embedding",
      (s: Store) => s.addPulledEmbedding({ id: "new", text: "fresh", vector: [1], createdAt: 9e12 }),
    ],
  ])("stores %s and keeps the newest 500 in one call", async (_, save) => {
    await store.countConversations();
    const stand = backend.stand()!;
    const db = stand.database();
    const seed = db.prepare("INSERT INTO embeddings (id, text, vector, created_at) VALUES (?, 't', '[0]', ?)");
    for (let i = 0; i < 500; i++) seed.run(`old${i}`, BigInt(i));
    const ids = () =>
      (db.prepare("SELECT id FROM embeddings ORDER BY created_at").all() as { id: string }[]).map((r) => r.id);

    db.exec("CREATE TRIGGER refuse_trim BEFORE DELETE ON embeddings BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    await expect(save(store)).rejects.toMatch(/disk I\/O error/);
    expect(ids()).not.toContain("new");

    db.exec("DROP TRIGGER refuse_trim");
    const before = stand.calls.length;
    await save(store);
    expect(stand.calls.slice(before)).toEqual(["plugin:sql|execute"]);
    expect([ids().length, ids()[0], ids().at(-1)]).toEqual([500, "old1", "new"]);
  });

  it("keeps outside text out of the SQL", async () => {
    const hostile = "x'); DROP TABLE metadata; --";
    await store.setMetadata(hostile, hostile);
    await store.addConversation(hostile, hostile, hostile);
    expect(await store.getMetadata(hostile)).toBe(hostile);
    expect((await store.listConversations(hostile)).map((t) => t.sessionId)).toEqual([hostile]);
  });
});
