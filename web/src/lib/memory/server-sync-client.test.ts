import { useStandIn } from "../../../test-support/stand-in.ts";
import { indexedDbUnderTest, bridgeOverSwitch, shell } from "../storage/store-test-harness.ts";
import { openPage, type Page } from "./memory-test-page.ts";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

const { standIn, ready } = useStandIn();
beforeAll(() => ready);

type Client = typeof import("./server-sync-client.ts");
type Documents = typeof import("../storage/db.ts");

const backend = indexedDbUnderTest();
let page: Page;
let client: Client["serverSyncClient"];
let docs: Documents;

beforeEach(async () => {
  page = await openPage(standIn(), backend, shell);
  client = (await import("./server-sync-client.ts")).serverSyncClient;
  docs = await import("../storage/db.ts");
});

describe("conversations", () => {
  it("creates, finds, appends an exchange user first and lists turns", async () => {
    const created = (await client.getOrCreateConversation("Trip", page.token)) as { id: string };
    expect(await client.getOrCreateConversation("Trip", page.token)).toEqual(created);
    const [user, assistant] = (await client.appendExchange(created.id, "where to?", "Bergen", page.token)) as Array<{
      role: string;
    }>;
    expect([user.role, assistant.role]).toEqual(["user", "assistant"]);
    const turns = (await client.loadTurns(created.id, page.token)) as Array<{ role: string; content: string }>;
    expect(turns.map((t) => t.content).sort()).toEqual(["Bergen", "where to?"]);
    expect(((await client.loadConversations(page.token)) as unknown[]).length).toBe(1);
  });

  it.each([
    [{}, "/conversations/c%2F1%3Fx/turns"],
    [{ after: "t-9" }, "/conversations/c%2F1%3Fx/turns?after=t-9"],
    [{ limit: 5, after: "t-9" }, "/conversations/c%2F1%3Fx/turns?limit=5&after=t-9"],
  ])("loadTurns with %o asks for %s, the id encoded", async (options, path) => {
    await client.loadTurns("c/1?x", page.token, options).catch(() => {});
    expect(standIn().main.requests.at(-1)!.path).toBe(path);
  });

  it.each<[string, (c: Client["serverSyncClient"]) => Promise<unknown>]>([
    ["loadConversations: 401", (c) => c.loadConversations("bad")],
    ["createConversation: 401", (c) => c.createConversation("bad", "x")],
    ["getOrCreateConversation: 401", (c) => c.getOrCreateConversation("x", "bad")],
    ["loadTurns: 401", (c) => c.loadTurns("c1", "bad")],
    ["appendTurn: 401", (c) => c.appendTurn("c1", "user", "hi", "bad")],
    ["appendTurn: 401", (c) => c.appendExchange("c1", "hi", "ho", "bad")],
    ["pushContext: 401", (c) => c.pushContext("bad")],
    ["pullContext: 401", (c) => c.pullContext("bad")],
  ])("throws %s when the service refuses", async (text, call) => {
    await expect(call(client)).rejects.toThrow(text);
  });
});

describe("whole-graph exchange", () => {
  it("carries the graph to another device, texts unsealed on the wire, and a repeated pull changes no weight", async () => {
    await page.store.saveEmbedding("e-1", "my sister is Mia", [0.6, 0.8]);
    await page.store.upsertEntity({ id: "mia", type: "person", name: "Mia", confidence: 0.7 });
    await page.store.addRelationship("me", "mia", "sister_of", 3);
    await client.pushContext(page.token);
    const [push] = standIn().main.calls("POST", "/sync/context/push");
    expect(push.json.embeddings).toEqual([
      { id: "e-1", text: "my sister is Mia", vector: [0.6, 0.8], created_at: expect.any(Number) },
    ]);
    expect(push.json.relationships[0]).toMatchObject({
      key: "me||mia||sister_of",
      from_id: "me",
      to_id: "mia",
      weight: 3,
    });

    const other = await openPage(standIn(), backend, shell, { device: "device-b" });
    const otherClient = (await import("./server-sync-client.ts")).serverSyncClient;
    await otherClient.pullContext(other.token);
    await otherClient.pullContext(other.token);
    expect((await other.store.allEmbeddings()).map((e) => e.text)).toEqual(["my sister is Mia"]);
    expect((await other.store.allEntities()).map((e) => e.name)).toEqual(["Mia"]);
    expect((await other.store.allRelationships()).map((r) => r.weight)).toEqual([3]);
  });
});

describe("documents", () => {
  it("replaces a local id with the server's, marked synced, the local copy gone", async () => {
    const local = await docs.saveDocument({ title: "Memo", content: "# Hello" });
    await client.syncDocuments(page.token);
    const stored = await docs.listDocuments();
    expect(stored.map(({ id, title, docType, content, synced }) => ({ id, title, docType, content, synced }))).toEqual([
      { id: "srv-1", title: "Memo", docType: null, content: "# Hello", synced: true },
    ]);
    expect(await docs.getDocument(local)).toBeNull();
    expect(standIn().main.calls("POST", "/documents")[0].json).toEqual({
      title: "Memo",
      doc_type: "document",
      content: "# Hello",
    });
  });

  it("keeps a document whose upload fails unsynced and sends it with the next sync", async () => {
    const local = await docs.saveDocument({ title: "Notes", docType: "meeting", content: "text" });
    standIn().main.script("POST", "/documents", { status: 500, body: {} });
    await client.syncDocuments(page.token);
    expect((await docs.getDocument(local))?.synced).toBe(false);
    await client.syncDocuments(page.token);
    expect((await docs.listUnsyncedDocuments()).length).toBe(0);
    expect(standIn().main.calls("POST", "/documents")).toHaveLength(2);
  });

  it("fetches only documents missing here, and never again once stored", async () => {
    const kept = standIn().main.memoryOf("user-1").documents;
    kept.push(
      { id: "srv-a", title: "A", doc_type: "memo", content: "server copy" },
      { id: "srv-b", title: "B", doc_type: "memo", content: "b" },
    );
    await docs.saveDocument({ id: "srv-a", title: "A", content: "local copy" });
    await client.pullDocuments(page.token);
    expect(standIn().main.requests.map((r) => r.path)).toEqual(["/documents", "/documents/srv-b"]);
    expect((await docs.getDocument("srv-a"))?.content).toBe("local copy");
    expect(await docs.getDocument("srv-b")).toMatchObject({ title: "B", docType: "memo", content: "b", synced: true });
  });
});
