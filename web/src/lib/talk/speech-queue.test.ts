import type { PlayOptions } from "../audio/audio-engine.ts";
import { ACCESS_TOKEN_KEY } from "../session-keys.ts";
import {
  createSpeechQueue,
  fetchSpeech,
  findSpeechBreak,
  LONGEST_CHUNK,
  PREFETCH_AHEAD,
  type SpeechQueueOptions,
} from "./speech-queue.ts";

const sixty = (commaAt: number, length: number) =>
  Array.from({ length }, (_, i) => (i === commaAt ? "," : i === commaAt + 1 ? " " : "a")).join("");

describe("findSpeechBreak", () => {
  it.each([
    ["Hello there. How", true, 13],
    ["Sure, I can help", true, 12],
    ["OK.", true, -1],
    ["OK. Then", true, 4],
    ["Good morning.", false, 13],
    ["It is 3.5", true, -1],
    ["Ask Dr. Smith", true, 8],
    ["Absolutely, yes", true, 11],
    ["Well, then", true, -1],
    ["abcdefghijklmnopqrs", true, -1],
    ["Tiny one twenty abc", true, 16],
    [sixty(35, 59), false, -1],
    [sixty(35, 60), false, 36],
    [sixty(29, 60), false, -1],
    ["It rose 3.5 points today and then some more", false, -1],
  ])("%j (first chunk %s) → %i", (buffer, first, cut) => {
    expect(findSpeechBreak(buffer, first)).toBe(cut);
  });
});

/** An engine whose playbacks end when the test says, or at the signal's abort. */
function fakeEngine() {
  const played: string[] = [];
  const ends: Array<() => void> = [];
  const engine = {
    playBytes: vi.fn((bytes: Uint8Array, options: PlayOptions) => {
      played.push(new TextDecoder().decode(bytes));
      return new Promise<void>((resolve) => {
        ends.push(resolve);
        options.signal?.addEventListener("abort", () => resolve());
      });
    }),
  };
  const endCurrent = () => ends.shift()?.();
  return { engine, played, endCurrent };
}

/** The speech endpoint: answers each text as its own bytes, or with the status given for it. */
function stubSpeechEndpoint(statusFor: (text: string) => number = () => 200) {
  const requests: Array<{ url: string; body: { text: string; languageTag: string }; type: string | null }> = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const body = JSON.parse(String(init.body));
      requests.push({ url, body, type: new Headers(init.headers).get("Content-Type") });
      const status = statusFor(body.text);
      return new Response(status === 200 ? body.text : "", { status });
    }),
  );
  return requests;
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

afterEach(() => vi.unstubAllGlobals());

function webQueue(controller: AbortController, engine: SpeechQueueOptions["engine"]) {
  return createSpeechQueue({ strategy: "web", signal: controller.signal, engine, languageTag: "de-DE" });
}

describe("the web speech queue", () => {
  it("fetches every chunk at once, skips one that fails and plays the rest in order", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const requests = stubSpeechEndpoint((text) => (text === "Two." ? 500 : 200));
    const { engine, played, endCurrent } = fakeEngine();
    const queue = webQueue(new AbortController(), () => engine);
    queue.queueSpeech("One.");
    queue.queueSpeech("   \n ");
    queue.queueSpeech(" Two. ");
    queue.queueSpeech("Three.");
    await settle();
    expect(requests.map((r) => r.body)).toEqual([
      { text: "One.", languageTag: "de-DE" },
      { text: "Two.", languageTag: "de-DE" },
      { text: "Three.", languageTag: "de-DE" },
    ]);
    expect(requests.every((r) => r.url.endsWith("/tts-free") && r.type === "application/json")).toBe(true);
    expect(played).toEqual(["One."]);

    let drained = false;
    void queue.drained().then(() => (drained = true));
    endCurrent();
    await settle();
    expect(played).toEqual(["One.", "Three."]);
    expect(warn).toHaveBeenCalledWith("[tts] fetch failed — 500");
    expect(drained).toBe(false);
    endCurrent();
    await settle();
    expect(drained).toBe(true);
  });

  it("an interruption stops the chunk playing and nothing after it is played or fetched", async () => {
    const requests = stubSpeechEndpoint();
    const { engine, played, endCurrent } = fakeEngine();
    const controller = new AbortController();
    const queue = webQueue(controller, () => engine);
    ["One.", "Two.", "Three."].forEach((chunk) => queue.queueSpeech(chunk));
    await settle();
    endCurrent();
    await settle();
    expect(played).toEqual(["One.", "Two."]);

    controller.abort();
    await queue.drained();
    queue.queueSpeech("Four.");
    queue.append(" More words here. And more.");
    queue.finish();
    await settle();
    expect(played).toEqual(["One.", "Two."]);
    expect(requests).toHaveLength(3);
    expect(engine.playBytes.mock.calls[1]![1].signal!.aborted).toBe(true);
  });

  it("plays nothing while the screen has no engine, and plays once it has one", async () => {
    const requests = stubSpeechEndpoint();
    const { engine, played } = fakeEngine();
    let current: typeof engine | null = null;
    const queue = webQueue(new AbortController(), () => current);
    queue.queueSpeech("Hello.");
    await queue.drained();
    expect(requests.map((r) => r.body.text)).toEqual(["Hello."]);
    expect(played).toEqual([]);
    current = engine;
    queue.queueSpeech("Again.");
    await settle();
    expect(played).toEqual(["Again."]);
  });

  it("a long run with no sentence or clause end is spoken in chunks cut at spaces, a few fetched ahead", async () => {
    const requests = stubSpeechEndpoint();
    const { engine, played, endCurrent } = fakeEngine();
    const queue = webQueue(new AbortController(), () => engine);
    const run = "and on ".repeat(2000);
    for (let at = 0; at < run.length; at += 1000) {
      queue.append(run.slice(at, at + 1000));
      expect(queue.buffer.length).toBeLessThanOrEqual(LONGEST_CHUNK);
    }
    queue.finish();
    await settle();
    // The first plays while the next few are fetched; the rest wait for their turn.
    expect(requests.length).toBe(PREFETCH_AHEAD);
    for (let before = -1; played.length !== before;) {
      before = played.length;
      endCurrent();
      await settle();
    }
    const spoken = requests.map((r) => r.body.text as string);
    expect(played).toEqual(spoken);
    expect(spoken.join(" ")).toBe(run.trim());
    expect(spoken.filter((chunk) => chunk.length > LONGEST_CHUNK || !/^(and|on)( (and|on))*$/.test(chunk))).toEqual([]);
  });

  it("cuts at most one chunk per append and queues the rest at the end", async () => {
    const requests = stubSpeechEndpoint();
    const { engine } = fakeEngine();
    const queue = webQueue(new AbortController(), () => engine);
    queue.append("One sentence. Two sentences. Three");
    expect(queue.buffer).toBe("Two sentences. Three");
    queue.append("");
    expect(queue.buffer).toBe("Three");
    queue.append(" more words coming");
    expect(queue.buffer).toBe("Three more words coming");
    queue.finish();
    expect(queue.buffer).toBe("");
    await settle();
    expect(requests.map((r) => r.body.text)).toEqual(["One sentence.", "Two sentences.", "Three more words coming"]);
  });
});

describe("the native speech queue", () => {
  it("speaks one chunk after another, ignores a failure and skips what waits after an abort", async () => {
    const spoken: string[] = [];
    const answers: Array<(failed: boolean) => void> = [];
    const controller = new AbortController();
    const queue = createSpeechQueue({
      strategy: "native",
      signal: controller.signal,
      engine: () => null,
      speakNative: (text) => {
        spoken.push(text);
        return new Promise((resolve, reject) => answers.push((failed) => (failed ? reject("busy") : resolve(null))));
      },
    });
    ["One.", "Two.", "Three."].forEach((chunk) => queue.queueSpeech(chunk));
    await settle();
    expect(spoken).toEqual(["One."]);
    answers.shift()!(true);
    await settle();
    expect(spoken).toEqual(["One.", "Two."]);
    controller.abort();
    await queue.drained();
    answers.shift()!(false);
    await settle();
    expect(spoken).toEqual(["One.", "Two."]);
  });
});

describe("fetchSpeech", () => {
  it("asks the signed-in endpoint with a token and gives the bytes", async () => {
    localStorage.setItem(ACCESS_TOKEN_KEY, "token-at-test-time");
    const requests = stubSpeechEndpoint();
    const bytes = await fetchSpeech("Hi.", "en-US");
    expect(new TextDecoder().decode(bytes!)).toBe("Hi.");
    expect(requests[0]!.url.endsWith("/tts")).toBe(true);
  });

  it.each([
    ["an empty body", () => new Response("", { status: 200 }), null],
    ["a network failure", () => Promise.reject(new TypeError("Failed to fetch")), "[tts] error:"],
  ])("gives null for %s", async (_name, answer, warning) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.stubGlobal("fetch", vi.fn(answer));
    await expect(fetchSpeech("Hi.", "en-US")).resolves.toBeNull();
    if (warning) expect(warn.mock.calls[0]![0]).toBe(warning);
  });
});
