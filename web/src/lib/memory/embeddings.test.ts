import type { EmbeddingsWorkerMessage } from "./embeddings-protocol.ts";
import { eventually } from "../../../test-support/stand-in.ts";

type Client = typeof import("./embeddings.ts");

// A worker whose replies the test sends, in any order it likes.
class FakeWorker {
  static created: FakeWorker[] = [];
  readonly posted: EmbeddingsWorkerMessage[] = [];
  private listeners: Array<(e: MessageEvent) => void> = [];
  private errorListeners: Array<() => void> = [];
  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    FakeWorker.created.push(this);
  }
  addEventListener(type: "message" | "error", listener: (e: MessageEvent) => void) {
    if (type === "error") this.errorListeners.push(listener as () => void);
    else this.listeners.push(listener);
  }
  failToLoad() {
    for (const l of this.errorListeners) l();
  }
  postMessage(message: EmbeddingsWorkerMessage) {
    this.posted.push(message);
  }
  reply(message: EmbeddingsWorkerMessage) {
    for (const l of this.listeners) l({ data: message } as MessageEvent);
  }
  embeds() {
    return this.posted.filter((m): m is Extract<EmbeddingsWorkerMessage, { type: "embed" }> => m.type === "embed");
  }
}

let client: Client;
beforeEach(async () => {
  FakeWorker.created = [];
  vi.stubGlobal("Worker", FakeWorker);
  vi.resetModules();
  client = await import("./embeddings.ts");
});
afterEach(() => vi.unstubAllGlobals());

describe("embedText", () => {
  it("creates one module worker that loads at once, and sends requests only after ready", async () => {
    const first = client.embedText("one");
    const worker = FakeWorker.created[0];
    expect(FakeWorker.created).toHaveLength(1);
    expect(worker.options).toEqual({ type: "module" });
    expect(worker.posted).toEqual([{ type: "load" }]);
    await new Promise((r) => setTimeout(r, 250));
    expect(worker.embeds()).toEqual([]);

    worker.reply({ type: "ready" });
    await eventually(() => worker.embeds().length === 1);
    expect(worker.embeds()).toEqual([{ type: "embed", id: 1, text: "one" }]);
    worker.reply({ type: "embedding", id: 1, embedding: [0.6, 0.8] });
    expect(await first).toEqual([0.6, 0.8]);
  });

  it("matches replies that arrive out of order to their requests by id", async () => {
    client.getEmbeddingsWorker();
    const worker = FakeWorker.created[0];
    worker.reply({ type: "ready" });
    const requests = [client.embedText("a"), client.embedText("b"), client.embedText("c")];
    expect(worker.embeds().map((m) => [m.id, m.text])).toEqual([
      [1, "a"],
      [2, "b"],
      [3, "c"],
    ]);
    worker.reply({ type: "embedding", id: 3, embedding: [3] });
    worker.reply({ type: "embedding", id: 1, embedding: [1] });
    worker.reply({ type: "embedding", id: 2, embedding: [] });
    expect(await Promise.all(requests)).toEqual([[1], [], [3]]);
  });

  it("resolves every waiting request with an empty list on a load error, and later ones at once without sending", async () => {
    const waiting = [client.embedText("a"), client.embedText("b")];
    const worker = FakeWorker.created[0];
    worker.reply({ type: "error", message: "hub unreachable" });
    expect(await Promise.all(waiting)).toEqual([[], []]);
    expect(await client.embedText("later")).toEqual([]);
    worker.reply({ type: "ready" }); // a late ready changes nothing
    await new Promise((r) => setTimeout(r, 150));
    expect(worker.embeds()).toEqual([]);
  });

  it("stops waiting when the worker script itself cannot load", async () => {
    const waiting = client.embedText("a");
    FakeWorker.created[0].failToLoad();
    expect(await waiting).toEqual([]);
    expect(await client.embedText("later")).toEqual([]);
  });

  it("answers an empty list outside a browser with workers", async () => {
    vi.stubGlobal("Worker", undefined);
    vi.resetModules();
    const bare = await import("./embeddings.ts");
    expect(await bare.embedText("hello")).toEqual([]);
  });
});

describe("warmEmbeddingsWorker", () => {
  it("creates the worker once, on an idle moment with a 4 s time-out", async () => {
    const idle = vi.fn((cb: () => void, _options: { timeout: number }) => {
      cb();
      return 1;
    });
    vi.stubGlobal("requestIdleCallback", idle);
    client.warmEmbeddingsWorker();
    client.warmEmbeddingsWorker();
    expect(idle).toHaveBeenCalledTimes(1);
    expect(idle.mock.calls[0][1]).toEqual({ timeout: 4000 });
    expect(FakeWorker.created).toHaveLength(1);
  });

  it("waits 2 s where idle callbacks are missing, and never when a worker exists", () => {
    vi.stubGlobal("requestIdleCallback", undefined);
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      client.warmEmbeddingsWorker();
      vi.advanceTimersByTime(1999);
      expect(FakeWorker.created).toHaveLength(0);
      vi.advanceTimersByTime(1);
      expect(FakeWorker.created).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
