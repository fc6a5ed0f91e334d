import { readReplyStream, REPLY_LIMIT_BYTES, STREAM_WATCHDOG_MS, type TalkStreamEvent } from "./reply-stream.ts";

const encode = (text: string) => new TextEncoder().encode(text);

/** A body that delivers the given chunks, then closes. */
function bodyOf(chunks: ReadonlyArray<string | Uint8Array>): ReadableStream<Uint8Array> {
  const queue = chunks.map((c) => (typeof c === "string" ? encode(c) : c));
  return new ReadableStream({
    pull(controller) {
      const next = queue.shift();
      if (next === undefined) controller.close();
      else controller.enqueue(next);
    },
  });
}

/** A body the test feeds by hand. */
function openBody() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  return { body, push: (text: string) => controller.enqueue(encode(text)), close: () => controller.close() };
}

async function collect(chunks: ReadonlyArray<string | Uint8Array>) {
  const events: TalkStreamEvent[] = [];
  const outcome = await readReplyStream(bodyOf(chunks), { onEvent: (e) => void events.push(e) });
  return { events, outcome };
}

/** Every cut of the bytes into two chunks. */
function everySplit(bytes: Uint8Array): Uint8Array[][] {
  const out: Uint8Array[][] = [];
  for (let i = 1; i < bytes.length; i++) out.push([bytes.slice(0, i), bytes.slice(i)]);
  return out;
}

describe("readReplyStream", () => {
  it.each([
    {
      name: "[DONE] ends its chunk; later chunks are still read",
      chunks: ['data: {"text":"a"}\ndata: [DONE]\ndata: {"text":"b"}\n', 'data: {"text":"c"}\n'],
      texts: ["a", "c"],
    },
    {
      name: "lines that are not data or not JSON are skipped",
      chunks: [': comment\ndata: {oops\ndata:{"text":"nospace"}\ndata: "string"\ndata: {"text":"ok"}\n'],
      texts: ["ok"],
    },
    {
      name: "the last line counts without a closing line break",
      chunks: ['data: {"text":"x"}\ndata: {"text":"y"}'],
      texts: ["x", "y"],
    },
    {
      name: "CRLF line ends",
      chunks: ['data: {"text":"x"}\r\ndata: [DONE]\r\ndata: {"text":"no"}\r\n'],
      texts: ["x"],
    },
  ])("$name", async ({ chunks, texts }) => {
    const { events, outcome } = await collect(chunks);
    expect(events.map((e) => e.text)).toEqual(texts);
    expect(outcome).toBe("done");
  });

  it("an event split at every byte position arrives once and whole", async () => {
    const wire = encode(
      'data: {"text":"héllo 😀 wörld","action":"open_url","url":"https://x.test/"}\ndata: {"text":"2"}\n',
    );
    for (const chunks of everySplit(wire)) {
      const { events } = await collect(chunks);
      expect(events).toEqual([{ text: "héllo 😀 wörld", action: "open_url", url: "https://x.test/" }, { text: "2" }]);
    }
  });

  it("one byte at a time still gives every character whole", async () => {
    const wire = encode('data: {"text":"日本語 ✓ 😀"}\n');
    const { events } = await collect([...wire].map((b) => Uint8Array.of(b)));
    expect(events).toEqual([{ text: "日本語 ✓ 😀" }]);
  });

  it("a reply past the limit is cut: what came before it stands, the rest is never read", async () => {
    const line = `data: ${JSON.stringify({ text: "x".repeat(1000) })}\n`;
    const perChunk = 64;
    const chunk = line.repeat(perChunk);
    const fits = Math.floor(REPLY_LIMIT_BYTES / encode(line).length);
    let pulled = 0;
    let cancelled = false;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        pulled += 1;
        controller.enqueue(encode(chunk));
      },
      cancel: () => void (cancelled = true),
    });
    const events: TalkStreamEvent[] = [];
    const outcome = await readReplyStream(body, { onEvent: (e) => void events.push(e) });
    expect(outcome).toBe("cut");
    expect(events.length).toBe(fits);
    expect(cancelled).toBe(true);
    expect(pulled).toBeLessThanOrEqual(fits / perChunk + 3);
  });

  it("one line longer than the limit gives nothing and ends cut", async () => {
    const piece = "y".repeat(64 * 1024);
    const chunks = ['data: {"text":"before"}\ndata: {"text":"', ...Array(20).fill(piece), '"}\n'];
    const { events, outcome } = await collect(chunks);
    expect(events.map((e) => e.text)).toEqual(["before"]);
    expect(outcome).toBe("cut");
  });

  it("a handler's throw or rejection skips only that event", async () => {
    const seen: unknown[] = [];
    const outcome = await readReplyStream(bodyOf(['data: {"n":1}\ndata: {"n":2}\ndata: {"n":3}\n']), {
      onEvent: (e) => {
        seen.push(e.n);
        if (e.n === 1) throw new Error("sync");
        if (e.n === 2) return Promise.reject(new Error("async"));
      },
    });
    expect(seen).toEqual([1, 2, 3]);
    expect(outcome).toBe("done");
  });

  it("waits for each event's handling before the next", async () => {
    const order: string[] = [];
    await readReplyStream(bodyOf(['data: {"n":1}\ndata: {"n":2}\n']), {
      onEvent: async (e) => {
        order.push(`start ${e.n}`);
        await new Promise((r) => setTimeout(r, 5));
        order.push(`end ${e.n}`);
      },
    });
    expect(order).toEqual(["start 1", "end 1", "start 2", "end 2"]);
  });

  it("an abort of the signal ends the read as aborted", async () => {
    const { body, push } = openBody();
    const controller = new AbortController();
    const events: TalkStreamEvent[] = [];
    const reading = readReplyStream(body, { onEvent: (e) => void events.push(e), signal: controller.signal });
    push('data: {"text":"partial"}\n');
    await vi.waitFor(() => expect(events).toHaveLength(1));
    controller.abort();
    expect(await reading).toBe("aborted");
  });

  describe("watchdog", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("fires after 30 s without a chunk, counted afresh from every chunk", async () => {
      const { body, push } = openBody();
      const onWatchdog = vi.fn();
      const events: TalkStreamEvent[] = [];
      const reading = readReplyStream(body, { onEvent: (e) => void events.push(e), onWatchdog });
      await vi.advanceTimersByTimeAsync(20_000);
      push('data: {"text":"a"}\n');
      await vi.advanceTimersByTimeAsync(STREAM_WATCHDOG_MS - 1);
      expect(onWatchdog).not.toHaveBeenCalled();
      expect(events).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(onWatchdog).toHaveBeenCalledTimes(1);
      expect(await reading).toBe("watchdog");
    });

    it("an abort inside onWatchdog still reads as the watchdog", async () => {
      const { body } = openBody();
      const controller = new AbortController();
      const reading = readReplyStream(body, {
        onEvent: () => {},
        signal: controller.signal,
        onWatchdog: () => controller.abort(),
      });
      await vi.advanceTimersByTimeAsync(STREAM_WATCHDOG_MS);
      expect(await reading).toBe("watchdog");
    });

    it("is cleared when the stream closes", async () => {
      const { body, push, close } = openBody();
      const onWatchdog = vi.fn();
      const reading = readReplyStream(body, { onEvent: () => {}, onWatchdog });
      push('data: {"text":"a"}\n');
      close();
      expect(await reading).toBe("done");
      await vi.advanceTimersByTimeAsync(STREAM_WATCHDOG_MS * 2);
      expect(onWatchdog).not.toHaveBeenCalled();
      expect(vi.getTimerCount()).toBe(0);
    });
  });
});
