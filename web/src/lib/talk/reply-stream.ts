// Reads a streamed talk reply: "data: <json>" lines, one event each, until the
// server closes the stream. One streaming decoder and the unfinished line are
// kept across network chunks, so an event or a character split by the network
// arrives whole. A watchdog ends a stream that stays silent for 30 s, and a reply
// longer than REPLY_LIMIT_BYTES is cut there: what came before it stands. Each
// network chunk is searched for line ends once, so the work grows with the bytes.
//
//   const outcome = await readReplyStream(response.body, { onEvent, signal });
//   // "done" (closed by the server), "watchdog" (silent too long), "cut" (too long), "aborted" (signal)

export const STREAM_WATCHDOG_MS = 30_000;
export const DATA_PREFIX = "data: ";
export const DONE_PAYLOAD = "[DONE]";
/** The most of one reply stream the page reads: far beyond any real reply, and what a page can hold. */
export const REPLY_LIMIT_BYTES = 1024 * 1024;

/** One event of the reply; every key is optional and read on its own. */
export type TalkStreamEvent = Record<string, unknown>;

export type StreamOutcome = "done" | "watchdog" | "cut" | "aborted";

export interface ReadReplyOptions {
  /** Called for each event in order; the reader waits for it. A throw or rejection skips that line only. */
  onEvent(event: TalkStreamEvent): void | Promise<void>;
  /** Called once when the watchdog fires, after the stream is cancelled. */
  onWatchdog?(): void;
  /** Stops reading; the outcome is then "aborted". */
  signal?: AbortSignal;
  watchdogMs?: number;
  limitBytes?: number;
}

/** The event of one line, or null when the line carries none (not data, not JSON, or "[DONE]"). */
function parseLine(line: string): TalkStreamEvent | "done" | null {
  const text = line.endsWith("\r") ? line.slice(0, -1) : line;
  if (!text.startsWith(DATA_PREFIX)) return null;
  const payload = text.slice(DATA_PREFIX.length);
  if (payload === DONE_PAYLOAD) return "done";
  try {
    const parsed: unknown = JSON.parse(payload);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as TalkStreamEvent) : null;
  } catch {
    return null;
  }
}

/** The lines that `text` ends, the first joined to the open pieces; what stays open goes back into `open`. */
function splitLines(text: string, open: string[]): string[] {
  const lines: string[] = [];
  let start = 0;
  for (let end = text.indexOf("\n"); end !== -1; end = text.indexOf("\n", start)) {
    open.push(text.slice(start, end));
    lines.push(open.join(""));
    open.length = 0;
    start = end + 1;
  }
  if (start < text.length) open.push(text.slice(start));
  return lines;
}

export async function readReplyStream(
  body: ReadableStream<Uint8Array>,
  options: ReadReplyOptions,
): Promise<StreamOutcome> {
  const limit = options.watchdogMs ?? STREAM_WATCHDOG_MS;
  const limitBytes = options.limitBytes ?? REPLY_LIMIT_BYTES;
  let received = 0;
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  // The line still open at the end of the last chunk, in its pieces: joined once, when it ends.
  let unfinished: string[] = [];
  let outcome: StreamOutcome | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const stop = (why: StreamOutcome) => {
    if (outcome !== null) return;
    outcome = why;
    reader.cancel().catch(() => {});
  };
  const arm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (outcome !== null) return;
      // Marked first: the caller's abort in onWatchdog must not read as a stop.
      stop("watchdog");
      options.onWatchdog?.();
    }, limit);
  };
  const onAbort = () => stop("aborted");
  if (options.signal?.aborted) onAbort();
  options.signal?.addEventListener("abort", onAbort);

  const handle = async (lines: readonly string[]) => {
    for (const line of lines) {
      if (outcome !== null) return;
      const event = parseLine(line);
      if (event === "done") return "done";
      if (event === null) continue;
      try {
        await options.onEvent(event);
      } catch {
        // one bad event never ends the reply
      }
    }
    return "more";
  };

  try {
    arm();
    while (outcome === null) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (error) {
        if (outcome !== null) break;
        throw error;
      }
      if (outcome !== null) break;
      if (chunk.done) {
        const rest = unfinished.join("") + decoder.decode();
        unfinished = [];
        if (rest !== "") await handle([rest]);
        break;
      }
      arm();
      // Past the limit only the lines that end within it count; the one it cuts is dropped.
      const room = limitBytes - received;
      const over = chunk.value.byteLength > room;
      const bytes = over ? chunk.value.subarray(0, room) : chunk.value;
      received += bytes.byteLength;
      const lines = splitLines(decoder.decode(bytes, { stream: true }), unfinished);
      if ((await handle(lines)) === "done") unfinished = []; // the rest of this chunk is not read
      if (over) stop("cut");
    }
  } finally {
    if (timer !== null) clearTimeout(timer);
    options.signal?.removeEventListener("abort", onAbort);
  }
  return outcome ?? "done";
}
