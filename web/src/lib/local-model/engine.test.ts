import { IntegrityError } from "@mlc-ai/web-llm";
import type { ModelLibPins } from "./catalog.ts";
import {
  LocalModelRefused,
  hasWebGpu,
  isModelCached,
  listCachedModels,
  loadLocalModel,
  replaceLocalModelLibrary,
  streamLocalChat,
} from "./engine.ts";
import {
  MODEL_A,
  MODEL_B,
  GOOD_CODE,
  MODEL_UNPINNED,
  TAMPERED_CODE,
  collect,
  fakeLibrary,
  testPins,
  words,
  type FakeLibraryControls,
} from "./engine-fakes.ts";
import { INFERENCE_MODE_KEY } from "./inference-mode.ts";

let pins: ModelLibPins;
let fake: FakeLibraryControls;

beforeAll(async () => {
  pins = await testPins();
});
beforeEach(() => {
  fake = fakeLibrary(pins);
  replaceLocalModelLibrary({ load: fake.load, pins });
});
afterAll(() => replaceLocalModelLibrary({}));

function gate() {
  let open!: () => void;
  fake.gate = new Promise<void>((resolve) => (open = resolve));
  return () => {
    fake.gate = null;
    open();
  };
}

describe("loadLocalModel", () => {
  it("creates one engine per model id, from the pinned code, and keeps it", async () => {
    const first = await loadLocalModel(MODEL_A);
    expect(await loadLocalModel(MODEL_A)).toBe(first);
    const other = await loadLocalModel(MODEL_B);
    expect(other).not.toBe(first);
    expect(fake.engines.map((engine) => engine.id)).toEqual([MODEL_A, MODEL_B]);
    expect(fake.fetched).toEqual([pins[MODEL_A]!.url, pins[MODEL_B]!.url]);
  });

  it("hands a caller arriving during creation the same promise; only the first caller hears progress", async () => {
    const release = gate();
    const firstProgress = vi.fn();
    const laterProgress = vi.fn();
    const first = loadLocalModel(MODEL_A, firstProgress);
    const later = loadLocalModel(MODEL_A, laterProgress);
    expect(later).toBe(first);
    release();
    expect(await later).toBe(await first);
    expect(fake.engines).toHaveLength(1);
    expect(firstProgress.mock.calls).toEqual([[{ progress: 0.5, text: "Fetching param cache[1/2]" }]]);
    expect(laterProgress).not.toHaveBeenCalled();
  });

  it("forgets a failed creation, so the next call starts afresh", async () => {
    fake.failures.push(new Error("Device was lost"));
    await expect(loadLocalModel(MODEL_A)).rejects.toThrow("Device was lost");
    const engine = await loadLocalModel(MODEL_A);
    expect(fake.engines).toEqual([engine]);
  });

  it("refuses code that does not match its pinned digest, leaves the mode alone, and checks again next time", async () => {
    localStorage.setItem(INFERENCE_MODE_KEY, "claude");
    fake.host.set(pins[MODEL_A]!.url, TAMPERED_CODE);
    const refusal = await loadLocalModel(MODEL_A).then(
      () => null,
      (error: unknown) => error,
    );
    expect(refusal).toBeInstanceOf(LocalModelRefused);
    expect((refusal as Error).message).toMatch(/does not match its pinned SHA-256 digest; it was not run/);
    expect((refusal as Error).cause).toBeInstanceOf(IntegrityError);
    expect(fake.engines).toHaveLength(0);
    expect(localStorage.getItem(INFERENCE_MODE_KEY)).toBe("claude");

    fake.host.set(pins[MODEL_A]!.url, GOOD_CODE);
    const engine = await loadLocalModel(MODEL_A);
    expect(fake.engines).toEqual([engine]);
  });

  it.each([MODEL_UNPINNED, "Never-Heard-Of-MLC", "constructor"])(
    "refuses %s, which has no pinned digest, without loading the library",
    async (id) => {
      await expect(loadLocalModel(id)).rejects.toThrow(LocalModelRefused);
      expect(fake.loads).toBe(0);
    },
  );
});

describe("the library", () => {
  it("is loaded on first use only, and once for the page", async () => {
    hasWebGpu();
    expect(fake.loads).toBe(0);
    await isModelCached(MODEL_A);
    await listCachedModels();
    await loadLocalModel(MODEL_A);
    expect(fake.loads).toBe(1);
  });

  it("that fails to arrive counts as nothing cached, and is asked for again", async () => {
    fake.cached.add(MODEL_A);
    const arrive = fake.load;
    fake.load = () => {
      fake.loads += 1;
      return Promise.reject(new Error("chunk failed"));
    };
    replaceLocalModelLibrary({ load: () => fake.load(), pins });
    expect(await isModelCached(MODEL_A)).toBe(false);
    fake.load = arrive;
    expect(await isModelCached(MODEL_A)).toBe(true);
    expect(fake.loads).toBe(2);
  });
});

describe("the cache test", () => {
  it("answers per model under the pinned configuration, in catalogue order, a failure counting as not cached", async () => {
    expect(await listCachedModels()).toEqual([]);
    fake.cached.add(MODEL_A);
    expect(await isModelCached(MODEL_A)).toBe(true);
    expect(await listCachedModels()).toEqual([MODEL_A]);
    // Not in the pinned configuration: the library's own test fails for it.
    fake.cached.add(MODEL_UNPINNED);
    expect(await isModelCached(MODEL_UNPINNED)).toBe(false);
  });

  it("treats any failure of the library's test as not cached", async () => {
    fake.library.hasModelInCache = () => Promise.reject(new Error("SecurityError"));
    expect(await isModelCached(MODEL_A)).toBe(false);
    expect(await listCachedModels()).toEqual([]);
  });
});

describe("hasWebGpu", () => {
  afterEach(() => vi.unstubAllGlobals());
  it.each([
    [{}, false],
    [{ gpu: undefined }, false],
    [{ gpu: {} }, true],
  ])("navigator %j: %s", (navigatorLike, expected) => {
    vi.stubGlobal("navigator", navigatorLike);
    expect(hasWebGpu()).toBe(expected);
  });
});

describe("streamLocalChat", () => {
  const messages = [{ role: "user" as const, content: "Hi" }];

  it("yields the first choice's text pieces, skipping empty ones, with the default settings", async () => {
    fake.reply = [
      ...words("Hel", ""),
      { choices: [] },
      { choices: [{ delta: {} }] },
      { choices: [{ delta: { content: null } }] },
      { choices: [{ delta: { content: "lo" } }, { delta: { content: "second choice" } }] },
    ];
    expect(await collect(streamLocalChat(MODEL_A, messages))).toEqual(["Hel", "lo"]);
    expect(fake.engines[0]!.requests).toEqual([{ messages, stream: true, temperature: 0.7, max_tokens: 1024 }]);
  });

  it("passes its own temperature and token limit", async () => {
    await collect(streamLocalChat(MODEL_A, messages, { temperature: 0.2, maxTokens: 64 }));
    expect(fake.engines[0]!.requests[0]).toMatchObject({ temperature: 0.2, max_tokens: 64 });
  });

  it("interrupts the engine on abort and keeps what came before", async () => {
    fake.reply = words("One", " two", " three", " four");
    const stop = new AbortController();
    const pieces: string[] = [];
    for await (const piece of streamLocalChat(MODEL_A, messages, { signal: stop.signal })) {
      pieces.push(piece);
      if (pieces.length === 2) stop.abort();
    }
    expect(pieces).toEqual(["One", " two"]);
    expect(fake.engines[0]!.interrupts).toBe(1);
  });

  it("yields nothing when the signal is aborted before the engine is ready", async () => {
    const release = gate();
    const stop = new AbortController();
    const pieces = collect(streamLocalChat(MODEL_A, messages, { signal: stop.signal }));
    stop.abort();
    release();
    expect(await pieces).toEqual([]);
    expect(fake.engines[0]!.requests).toEqual([]);
    expect(fake.engines[0]!.interrupts).toBe(0);
  });

  it("with a signal already aborted starts no load at all", async () => {
    expect(await collect(streamLocalChat(MODEL_A, messages, { signal: AbortSignal.abort() }))).toEqual([]);
    expect(fake.loads).toBe(0);
  });

  it("rejects when the model fails to load, and hands progress to the loader", async () => {
    const onProgress = vi.fn();
    fake.failures.push(new Error("Out of memory"));
    await expect(collect(streamLocalChat(MODEL_A, messages, { onProgress }))).rejects.toThrow("Out of memory");
    await collect(streamLocalChat(MODEL_A, messages, { onProgress }));
    expect(onProgress).toHaveBeenCalledWith({ progress: 0.5, text: "Fetching param cache[1/2]" });
  });
});
