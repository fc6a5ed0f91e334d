import { indexedDbUnderTest, bridgeOverSwitch, shell } from "./store-test-harness.ts";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

type Store = typeof import("./local-store.ts");
let store: Store;

beforeEach(async () => {
  indexedDbUnderTest().start(shell);
  vi.resetModules();
  store = await import("./local-store.ts");
});

function openRaw(version?: number, upgrade?: (db: IDBDatabase) => void): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open("orva_web", version);
    request.onupgradeneeded = () => upgrade?.(request.result);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

describe("IndexedDB back end", () => {
  it("creates orva_web version 5 with its stores and indexes", async () => {
    await store.countConversations();
    const db = await openRaw();
    const tx = db.transaction(Array.from(db.objectStoreNames), "readonly");
    const layout = Array.from(db.objectStoreNames).map((name) => {
      const s = tx.objectStore(name);
      const indexes = Array.from(s.indexNames).map((i) => `${i}:${String(s.index(i).keyPath)}:${s.index(i).unique}`);
      return [name, s.keyPath, indexes];
    });
    expect(db.version).toBe(5);
    expect(layout).toEqual([
      ["conversations", "id", ["createdAt:createdAt:false", "sessionId:sessionId:false"]],
      ["documents", "id", ["createdAt:createdAt:false"]],
      ["embeddings", "id", ["createdAt:createdAt:false"]],
      ["entities", "id", []],
      ["metadata", "key", []],
      ["relationships", "key", []],
    ]);
    db.close();
  });

  it("adds the missing stores to an older database and keeps what it holds", async () => {
    const old = await openRaw(3, (db) => db.createObjectStore("metadata", { keyPath: "key" }));
    await new Promise<void>((resolve) => {
      const tx = old.transaction("metadata", "readwrite");
      tx.objectStore("metadata").put({ key: "user_name", value: "Ada" });
      tx.oncomplete = () => resolve();
    });
    old.close();

    expect(await store.getMetadata("user_name")).toBe("Ada");
    await store.addConversation("s", "u", "a");
    expect(await store.countConversations()).toBe(1);
  });

  it("rejects when the database cannot be opened and opens again on the next call", async () => {
    const real = indexedDB;
    const open = vi.spyOn(real, "open").mockImplementationOnce(() => {
      const request = {} as IDBOpenDBRequest;
      queueMicrotask(() => {
        Object.defineProperty(request, "error", { value: new DOMException("quota", "QuotaExceededError") });
        request.onerror?.(new Event("error"));
      });
      return request;
    });
    await expect(store.getMetadata("k")).rejects.toThrow("quota");
    await store.setMetadata("k", "v");
    expect(await store.getMetadata("k")).toBe("v");
    expect(open).toHaveBeenCalledTimes(2);
  });

  it("rejects an operation whose request fails", async () => {
    await store.upsertEntity({ id: "a", type: "t", name: "A", confidence: 1 });
    // a record without its key path cannot be written
    await expect(
      store.upsertEntity({ id: undefined as unknown as string, type: "t", name: "B", confidence: 1 }),
    ).rejects.toThrow();
    expect((await store.allEntities()).map((e) => e.name)).toEqual(["A"]);
  });
});

describe("IndexedDB back end beside other tabs", () => {
  it("lets another tab upgrade the database instead of blocking it", async () => {
    await store.setMetadata("k", "v");
    const newer = await openRaw(6, (db) => db.createObjectStore("added", { keyPath: "id" }));
    expect(newer.version).toBe(6);
    expect(Array.from(newer.objectStoreNames)).toContain("added");
    newer.close();
  });

  it("fails an open that an older tab blocks, and opens once that tab lets go", async () => {
    const olderTab = await openRaw(4, (db) => db.createObjectStore("metadata", { keyPath: "key" }));
    await expect(store.getMetadata("k")).rejects.toThrow(/held open at an older version/);
    olderTab.close();
    await store.setMetadata("k", "v");
    expect(await store.getMetadata("k")).toBe("v");
  });
});
