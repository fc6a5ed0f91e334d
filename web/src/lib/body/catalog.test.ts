import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { useStandIn } from "../../../test-support/stand-in.ts";

type Catalog = typeof import("./catalog.ts");
type Metadata = typeof import("../storage/metadata.ts");

const { standIn, ready } = useStandIn();
const HOUR = 3_600_000;
const T0 = 1_750_000_000_000;
let catalog: Catalog;
let metadata: Metadata;
let token: string;

beforeAll(() => ready);

beforeEach(async () => {
  // A fresh browser database and fresh modules for each test (the address
  // stubs of the stand-in are undone before every test).
  globalThis.indexedDB = new IDBFactory();
  vi.stubEnv("VITE_API_BASE", standIn().main.url);
  vi.resetModules();
  catalog = await import("./catalog.ts");
  metadata = await import("../storage/metadata.ts");
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(T0);
  token = standIn().main.issueTokens({ expiresIn: 10 * HOUR }).access_token;
  standIn().main.shapeCatalog = [{ name: "butterfly", tags: ["insect"] }, { name: "rocket" }];
});

afterEach(() => vi.useRealTimers());

const fetches = () => standIn().main.calls("GET", "/shapes/catalog");

describe("shape catalogue", () => {
  it("fetches with the bearer token and keeps the list and the time", async () => {
    await catalog.refreshShapeCatalog(token);
    expect(fetches().map((r) => r.headers.authorization)).toEqual([`Bearer ${token}`]);
    expect(await catalog.getShapeCatalog()).toEqual([{ name: "butterfly", tags: ["insect"] }, { name: "rocket" }]);
    expect(await metadata.getMetadata("shape_catalog_ts")).toBe(String(T0));
  });

  it("fetches at most once an hour", async () => {
    await catalog.refreshShapeCatalog(token);
    vi.setSystemTime(T0 + HOUR - 1);
    await catalog.refreshShapeCatalog(token);
    expect(fetches()).toHaveLength(1);
    vi.setSystemTime(T0 + HOUR);
    standIn().main.shapeCatalog = [{ name: "whale" }];
    await catalog.refreshShapeCatalog(token);
    expect(fetches()).toHaveLength(2);
    expect(await catalog.getShapeCatalog()).toEqual([{ name: "whale" }]);
    expect(await metadata.getMetadata("shape_catalog_ts")).toBe(String(T0 + HOUR));
  });

  it.each([
    ["a 500", { status: 500, body: { error: "down" } }],
    ["a 401 (never renewed)", { status: 401, body: { error: "expired" } }],
    ["shapes that are not a list", { status: 200, body: { shapes: { name: "x" } } }],
    ["a reply that is not JSON", { status: 200, body: "<html>" }],
    ["a dropped connection", { drop: true }],
  ])("%s keeps the stored list and time", async (_, answer) => {
    await catalog.refreshShapeCatalog(token);
    vi.setSystemTime(T0 + 2 * HOUR);
    standIn().main.script("GET", "/shapes/catalog", answer);
    await expect(catalog.refreshShapeCatalog(token)).resolves.toBeUndefined();
    expect(fetches()).toHaveLength(2);
    expect(standIn().main.calls("POST", "/auth/refresh")).toHaveLength(0);
    expect((await catalog.getShapeCatalog()).map((e) => e.name)).toEqual(["butterfly", "rocket"]);
    expect(await metadata.getMetadata("shape_catalog_ts")).toBe(String(T0));
  });

  it.each([
    ["never stored", null],
    ["stored empty", ""],
    ["not JSON", "{oops"],
    ["JSON but not a list", '{"name":"x"}'],
  ])("reads as an empty list when %s", async (_, stored) => {
    if (stored !== null) await metadata.setMetadata("shape_catalog", stored);
    expect(await catalog.getShapeCatalog()).toEqual([]);
  });

  it("a failing metadata read counts as no time: it fetches", async () => {
    await catalog.refreshShapeCatalog(token);
    vi.setSystemTime(T0 + 60_000);
    const backend = await import("../storage/active-backend.ts");
    const real = backend.activeBackend();
    vi.spyOn(real, "getMetadata").mockRejectedValueOnce(new Error("database closed"));
    await catalog.refreshShapeCatalog(token);
    expect(fetches()).toHaveLength(2);
  });
});
