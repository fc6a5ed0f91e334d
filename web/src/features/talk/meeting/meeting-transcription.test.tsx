import { Blob as NodeBlob } from "node:buffer";
import { act, renderHook, waitFor } from "@testing-library/react";
import { useStandIn } from "../../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let hook: typeof import("./meeting-transcription.ts");
let tokens: typeof import("../../../lib/token-store.ts");
beforeAll(async () => {
  await ready;
  hook = await import("./meeting-transcription.ts");
  tokens = await import("../../../lib/token-store.ts");
});

/** A recorder that delivers what the test hands it, and stops the way a browser's does. */
class FakeRecorder {
  static made: FakeRecorder[] = [];
  static isTypeSupported = (mime: string) => mime === "audio/webm";
  state: "inactive" | "recording" = "inactive";
  timeslice = 0;
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(
    readonly stream: unknown,
    readonly options: { mimeType: string },
  ) {
    FakeRecorder.made.push(this);
  }
  get mimeType() {
    return this.options.mimeType;
  }
  start(timeslice: number) {
    this.state = "recording";
    this.timeslice = timeslice;
  }
  deliver(bytes: number) {
    // Each recording opens with the WebM signature.
    const body = new Uint8Array(bytes);
    if (!this.delivered) body.set([0x1a, 0x45, 0xdf, 0xa3]);
    this.delivered = true;
    this.ondataavailable?.({ data: new Blob([body]) });
  }
  delivered = false;
  stop() {
    this.state = "inactive";
    queueMicrotask(() => this.onstop?.());
  }
}

const track = (kind: string) => ({ kind, stop: vi.fn() });
function fakeStream(kinds: string[]) {
  let tracks = kinds.map(track);
  return {
    all: () => tracks,
    getTracks: () => tracks,
    getAudioTracks: () => tracks.filter((t) => t.kind === "audio"),
    getVideoTracks: () => tracks.filter((t) => t.kind === "video"),
    removeTrack: (t: unknown) => void (tracks = tracks.filter((x) => x !== t)),
  };
}

function devices(display: (() => Promise<unknown>) | undefined, microphone: () => Promise<unknown>) {
  const getUserMedia = vi.fn(microphone);
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getDisplayMedia: display && vi.fn(display), getUserMedia },
  });
  return getUserMedia;
}

beforeEach(() => {
  FakeRecorder.made = [];
  vi.stubGlobal("MediaRecorder", FakeRecorder);
  // The page's fetch here is Node's, which takes only its own Blobs as bodies.
  vi.stubGlobal("Blob", NodeBlob);
  ticks = [];
  // Only the page's 15-second interval is held back; every other timer runs.
  const realSet = globalThis.setInterval;
  const realClear = globalThis.clearInterval;
  vi.spyOn(globalThis, "setInterval").mockImplementation(((fn: () => void, ms?: number) => {
    if (ms !== hook.PIECE_MS) return realSet(fn, ms);
    ticks.push({ fn, ms, cleared: false });
    return `piece-${ticks.length - 1}` as unknown as ReturnType<typeof setInterval>;
  }) as typeof setInterval);
  vi.spyOn(globalThis, "clearInterval").mockImplementation((id) => {
    const held = /^piece-(\d+)$/.exec(String(id));
    if (held) ticks[Number(held[1])]!.cleared = true;
    else realClear(id);
  });
  const pair = standIn().main.issueTokens();
  tokens.storeTokens(pair.access_token, pair.refresh_token);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, "mediaDevices");
});

// The page's 15-second interval runs when the test says so.
let ticks: Array<{ fn: () => void; ms?: number; cleared: boolean }> = [];
const tick = () =>
  act(() => {
    for (const t of ticks) if (!t.cleared) t.fn();
  });
const until = (check: () => boolean) => waitFor(() => expect(check()).toBe(true), { timeout: 3000 });
const uploads = () => standIn().main.calls("POST", "/transcribe");

describe("useMeetingTranscription", () => {
  it("records the shared screen's audio in 15-second pieces, drops a small one and sends the rest on stop", async () => {
    const screenStream = fakeStream(["video", "audio"]);
    const video = screenStream.all()[0]!;
    const microphone = devices(
      async () => screenStream,
      async () => fakeStream(["audio"]),
    );
    const { result } = renderHook(() => hook.useMeetingTranscription());
    await act(() => result.current.startTranscription());
    expect(result.current.isTranscribing).toBe(true);
    expect(video.stop).toHaveBeenCalled();
    expect(screenStream.getVideoTracks()).toHaveLength(0);
    expect(microphone).not.toHaveBeenCalled();
    expect(FakeRecorder.made[0]).toMatchObject({ mimeType: "audio/webm", timeslice: 1000 });

    // A 600-byte piece is dropped, and the next recorder starts all the same.
    FakeRecorder.made[0]!.deliver(600);
    tick();
    await until(() => FakeRecorder.made.length === 2);
    expect(uploads()).toHaveLength(0);

    FakeRecorder.made[1]!.deliver(1500);
    FakeRecorder.made[1]!.deliver(1500);
    tick();
    await until(() => result.current.transcript === "hello there");
    expect(uploads().map((r) => [r.headers["content-type"], r.bytes.length])).toEqual([["audio/webm", 3000]]);

    standIn().main.transcript = "goodbye";
    await until(() => FakeRecorder.made.length === 3);
    FakeRecorder.made[2]!.deliver(2000);
    let final = "";
    await act(async () => void (final = await result.current.stopTranscription()));
    expect(final).toBe("hello there goodbye");
    expect(result.current.isTranscribing).toBe(false);
    expect(screenStream.all().every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(ticks.map((t) => [t.ms, t.cleared])).toEqual([[hook.PIECE_MS, true]]);
  });

  it("loses a piece the service refuses without a trace", async () => {
    devices(undefined, async () => fakeStream(["audio"]));
    standIn().main.script("POST", "/transcribe", { status: 500, body: { error: "down" } });
    const { result } = renderHook(() => hook.useMeetingTranscription());
    await act(() => result.current.startTranscription());
    FakeRecorder.made[0]!.deliver(2000);
    await act(() => result.current.stopTranscription());
    expect(uploads()).toHaveLength(1);
    expect(result.current.transcript).toBe("");
    expect(result.current.error).toBeNull();
  });

  it.each([
    { name: "a display without audio", display: async () => fakeStream(["video"]), micCalls: 1 },
    {
      name: "a refused display",
      display: async () => {
        throw new Error("NotAllowed");
      },
      micCalls: 1,
    },
    { name: "no display capture", display: undefined, micCalls: 1 },
  ])("falls back to the microphone after $name", async ({ display, micCalls }) => {
    const microphone = devices(display, async () => fakeStream(["audio"]));
    const { result } = renderHook(() => hook.useMeetingTranscription());
    await act(() => result.current.startTranscription());
    expect(microphone).toHaveBeenCalledTimes(micCalls);
    expect(microphone).toHaveBeenCalledWith({ audio: true });
    expect(result.current.isTranscribing).toBe(true);
    await act(() => result.current.stopTranscription());
  });

  it.each([
    { refusal: new Error("Microphone busy"), error: "Microphone busy" },
    { refusal: "denied", error: "Permission denied" },
  ])("keeps the microphone's refusal as the error: $error", async ({ refusal, error }) => {
    devices(undefined, async () => {
      throw refusal;
    });
    const { result } = renderHook(() => hook.useMeetingTranscription());
    await act(() => result.current.startTranscription());
    expect(result.current.error).toBe(error);
    expect(result.current.isTranscribing).toBe(false);
    expect(FakeRecorder.made).toHaveLength(0);
  });
});
