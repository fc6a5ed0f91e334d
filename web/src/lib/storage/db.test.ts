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

type Docs = typeof import("./db.ts");
const T0 = 1_760_000_000_000;

describe.each<BackendUnderTest>([indexedDbUnderTest(), sqliteUnderTest()])("documents over $name", (backend) => {
  let docs: Docs;

  beforeEach(async () => {
    backend.start(shell);
    vi.resetModules();
    docs = await import("./db.ts");
    await (await import("./sealed-text.ts")).deriveSealingKey(makeJwt({ sub: "user-1" }));
  });
  afterEach(() => backend.stop());

  it("saves under a new local id, keeps createdAt on a later save and marks it unsynced again", async () => {
    const clock = settableClock(T0);
    const id = await docs.saveDocument({ title: "Memo", docType: "memo", content: "# Hello\n\nprivate" });
    expect(id).toMatch(new RegExp(`^doc-${T0}-[0-9a-z]+$`));
    expect(await docs.getDocument(id)).toEqual({
      id,
      title: "Memo",
      docType: "memo",
      content: "# Hello\n\nprivate",
      createdAt: T0,
      updatedAt: T0,
      synced: false,
    });
    expect((await backend.rawTexts("documents"))[0]).toMatch(/^enc1:/);

    await docs.markDocumentSynced(id);
    expect((await docs.getDocument(id))?.synced).toBe(true);
    clock.now = T0 + 60_000;
    expect(await docs.saveDocument({ id, title: "Memo v2", docType: "memo", content: "changed" })).toBe(id);
    expect(await docs.getDocument(id)).toMatchObject({
      title: "Memo v2",
      content: "changed",
      createdAt: T0,
      updatedAt: T0 + 60_000,
      synced: false,
    });
    expect(await docs.listDocuments()).toHaveLength(1);
  });

  it("stores a missing document type as null", async () => {
    const id = await docs.saveDocument({ id: "server-7", title: "Untyped", content: "" });
    expect(id).toBe("server-7");
    expect(await docs.getDocument("server-7")).toMatchObject({ docType: null, content: "" });
  });

  it("lists newest first and the unsynced ones oldest first", async () => {
    const clock = settableClock(T0);
    const a = await docs.saveDocument({ title: "A", content: "a" });
    clock.now += 1;
    const b = await docs.saveDocument({ title: "B", content: "b" });
    clock.now += 1;
    const c = await docs.saveDocument({ title: "C", content: "c" });
    await docs.markDocumentSynced(b);
    await docs.markDocumentSynced("no-such-document");

    expect((await docs.listDocuments()).map((d) => d.id)).toEqual([c, b, a]);
    expect((await docs.listUnsyncedDocuments()).map((d) => [d.title, d.content])).toEqual([
      ["A", "a"],
      ["C", "c"],
    ]);
    expect(await docs.getDocument("no-such-document")).toBeNull();
  });

  it("deletes a document, and a missing one quietly", async () => {
    const id = await docs.saveDocument({ title: "Gone", content: "x" });
    await docs.deleteDocument(id);
    await docs.deleteDocument(id);
    expect(await docs.getDocument(id)).toBeNull();
    expect(await docs.listDocuments()).toEqual([]);
  });
});

describe("documents inside the shell", () => {
  const backend = sqliteUnderTest();
  let docs: Docs;

  beforeEach(async () => {
    backend.start(shell);
    vi.resetModules();
    docs = await import("./db.ts");
  });
  afterEach(() => backend.stop());

  it("creates the documents and meeting tables, the meeting ones left empty", async () => {
    await docs.listDocuments();
    const db = backend.stand()!.database();
    const names = db
      .prepare("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")
      .all()
      .map((r) => (r as { name: string }).name);
    expect(names).toEqual([
      "conversations",
      "documents",
      "embeddings",
      "entities",
      "idx_conv_created",
      "idx_conv_session",
      "idx_doc_created",
      "idx_emb_created",
      "idx_seg_meeting",
      "meeting_segments",
      "meetings",
      "metadata",
      "relationships",
    ]);
    const cols = db.prepare("PRAGMA table_info(documents)").all() as {
      name: string;
      type: string;
      notnull: bigint;
      dflt_value: string | null;
    }[];
    expect(cols.map((c) => [c.name, c.type, Number(c.notnull), c.dflt_value])).toEqual([
      ["id", "TEXT", 0, null],
      ["title", "TEXT", 1, null],
      ["doc_type", "TEXT", 0, null],
      ["content", "TEXT", 1, null],
      ["created_at", "INTEGER", 1, null],
      ["updated_at", "INTEGER", 1, null],
      ["synced", "INTEGER", 1, "0"],
    ]);
    const fk = db.prepare("PRAGMA foreign_key_list(meeting_segments)").all() as { table: string; to: string }[];
    expect(fk.map((k) => [k.table, k.to])).toEqual([["meetings", "id"]]);
    expect(
      db.prepare("SELECT (SELECT COUNT(*) FROM meetings) + (SELECT COUNT(*) FROM meeting_segments) AS n").get(),
    ).toEqual({ n: 0n });
  });

  it("rejects while the database cannot be opened and opens on the next call", async () => {
    const stand = backend.stand()!;
    stand.failLoad = true;
    await expect(docs.listDocuments()).rejects.toMatch(/unable to open database file/);
    stand.failLoad = false;
    stand.failQuery = /^CREATE TABLE IF NOT EXISTS documents/;
    await expect(docs.saveDocument({ title: "t", content: "c" })).rejects.toMatch(/disk I\/O error/);
    stand.failQuery = null;
    await docs.saveDocument({ title: "t", content: "c" });
    expect(await docs.listDocuments()).toHaveLength(1);
    await docs.listDocuments();
    expect(stand.calls.filter((c) => c === "plugin:sql|load")).toHaveLength(3);
  });
});
