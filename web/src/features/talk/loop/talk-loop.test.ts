import type { AudioEngine } from "../../../lib/audio/audio-engine.ts";
import { FakeRecorder, ScriptedAnalyser, fakeMicrophoneNodes } from "../../../lib/audio/detection-fakes.ts";
import { createTalkLoop, type TalkLoop, type TalkLoopDeps } from "./talk-loop.ts";

interface Options {
  shell?: boolean;
  permission?: "granted" | "denied" | "rejected";
  /** getUserMedia answers in order; true opens a stream, false refuses. */
  media?: readonly boolean[];
  frames?: (tick: number) => number;
  /** The platform's microphone lags the longer a stream is open: reopened while a turn thinks. */
  reopen?: boolean;
}

function harness(options: Options = {}) {
  const { shell = false, permission = "granted", frames = () => 0 } = options;
  const media = [...(options.media ?? [])];
  const emitted: unknown[] = [];
  const invoked: string[] = [];
  const tracked: string[] = [];
  const constraints: MediaStreamConstraints[] = [];
  const streams: Array<{ stopped: number }> = [];
  const order: string[] = [];
  const unlock = vi.fn();
  const context = {
    state: "running",
    ...fakeMicrophoneNodes(),
    createAnalyser: () => new ScriptedAnalyser(frames),
    close: vi.fn(() => Promise.resolve()),
  };
  const deps: TalkLoopDeps = {
    isDesktopShell: () => shell,
    invokeNative: async <T>(cmd: string) => {
      invoked.push(cmd);
      if (cmd === "request_mic_permission") {
        if (permission === "rejected") throw new Error("no such command");
        return (permission === "granted") as T;
      }
      return undefined as T;
    },
    emitNative: async (event, payload) => {
      if (event === "orva://voice-state") emitted.push(payload);
    },
    getUserMedia: async (c) => {
      constraints.push(c);
      if (media.length > 0 && !media.shift()) throw new DOMException("refused", "NotAllowedError");
      const stream = { stopped: 0 };
      streams.push(stream);
      order.push("microphone");
      return { getTracks: () => [{ stop: () => stream.stopped++ }] } as unknown as MediaStream;
    },
    createEngine: () => ({ unlock, createContext: () => context }) as unknown as AudioEngine,
    getSessionId: () => "session-1",
    purgeOldConversations: async () => {},
    gatherDesktopContext: async () => {
      order.push("gathered");
    },
    askAssistant: vi.fn(async () => {}),
    track: (name) => {
      tracked.push(name);
      order.push(name);
    },
    createRecorder: (stream) => new FakeRecorder(stream),
    onSamples: () => {},
    showError: vi.fn(),
    setTranscript: () => {},
    setPushToTalkPill: () => {},
    transcribeFailed: (status) => `failed ${status}`,
    transcriptionUnreachable: () => "unreachable",
    onChange: () => {},
    wait: async () => {},
    reopenMicrophoneWhileThinking: () => options.reopen ?? false,
  };
  const loop = createTalkLoop(deps);
  return { loop, deps, emitted, invoked, tracked, constraints, streams, order, unlock, context };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const detecting = (loop: TalkLoop) => loop.state.detectionTimer !== null;

beforeEach(() => {
  vi.useFakeTimers();
  FakeRecorder.made = [];
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("a fresh microphone for each utterance where the platform's lags", () => {
  it.each([
    ["a turn that thinks gets a new stream, and detection resumes on it", true, null, 2, 1, true],
    ["a platform that does not lag keeps its stream", false, null, 1, 0, true],
    ["a pause while the new stream opens leaves the microphone closed", true, "pause", 2, 2, false],
  ] as const)("%s", async (_name, reopen, during, opened, stopped, listening) => {
    const h = harness({ shell: true, reopen });
    await h.loop.startListening();
    h.loop.setVoiceState("thinking");
    if (during === "pause") h.loop.pauseFromShell();
    await flush();
    expect(h.streams).toHaveLength(opened);
    expect(h.streams.map((s) => s.stopped)).toEqual(opened === 1 ? [stopped] : [1, stopped - 1]);
    h.loop.state.paused = false;
    h.loop.setVoiceState("listening");
    h.loop.startDetection();
    expect(detecting(h.loop)).toBe(listening);
    expect(h.loop.state.microphone !== null).toBe(listening);
  });
});

describe("starting a conversation", () => {
  it("unlocks audio, tracks both events, opens the constrained microphone and listens", async () => {
    const h = harness({ shell: true });
    h.loop.primaryAction();
    await flush();
    expect(h.unlock).toHaveBeenCalledTimes(1);
    expect(h.order).toEqual(["page_view", "chat_started", "microphone"]);
    expect(h.invoked).toEqual(["request_mic_permission"]);
    expect(h.constraints).toEqual([
      {
        audio: {
          echoCancellation: true,
          noiseSuppression: true,
          autoGainControl: true,
          channelCount: 1,
          sampleRate: 16000,
        },
      },
    ]);
    expect(h.loop.state).toMatchObject({
      voiceState: "listening",
      started: true,
      micActive: true,
      sessionId: "session-1",
    });
    expect(detecting(h.loop)).toBe(true);
    expect(h.emitted).toEqual(["listening"]);
    await h.loop.startListening();
    expect(h.tracked).toEqual(["page_view", "chat_started"]);
  });

  it.each([
    ["a rejected permission call counts as granted", { shell: true, permission: "rejected" }, "listening", null, 1],
    ["a refused permission shows the shell's view", { shell: true, permission: "denied" }, "idle", "desktopShell", 0],
    ["a refused microphone in the shell", { shell: true, media: [false, false] }, "idle", "desktopShell", 2],
    ["a refused microphone in a browser", { media: [false, false] }, "idle", "browser", 2],
    ["one plain retry after a refused constrained request", { media: [false, true] }, "listening", null, 2],
  ] as const)("%s", async (_name, options: Options, state, view, requests) => {
    const h = harness(options);
    await h.loop.startListening();
    expect(h.loop.state.voiceState).toBe(state);
    expect(h.loop.state.micView).toBe(view);
    expect(h.loop.state.started).toBe(true);
    expect(h.constraints).toHaveLength(requests);
    if (requests === 2) expect(h.constraints[1]).toEqual({ audio: true });
    expect(h.tracked).toEqual(["page_view", "chat_started"]);
    expect(h.emitted).toEqual(state === "listening" && options.shell ? ["listening"] : []);
  });

  it("Try again of the shell's view asks afresh; the browser's only closes the view", async () => {
    const shell = harness({ shell: true, permission: "denied" });
    await shell.loop.startListening();
    await shell.loop.retryMicrophone();
    expect(shell.invoked.filter((c) => c === "request_mic_permission")).toHaveLength(2);
    expect(shell.tracked).toEqual(["page_view", "chat_started", "page_view", "chat_started"]);

    const browser = harness({ media: [false, false] });
    await browser.loop.startListening();
    browser.loop.closeBrowserMicView();
    expect(browser.loop.state).toMatchObject({ micView: null, started: false });
    expect(browser.constraints).toHaveLength(2);
  });
});

describe("transitions", () => {
  async function listening(options: Options = {}) {
    const h = harness({ shell: true, ...options });
    await h.loop.startListening();
    h.emitted.length = 0;
    return h;
  }

  it("the button's pause closes the microphone; a shell toggle reopens it", async () => {
    const h = await listening();
    await h.loop.togglePause();
    expect(h.loop.state).toMatchObject({ voiceState: "idle", paused: true, microphone: null, micActive: false });
    expect(h.streams[0]!.stopped).toBe(1);
    expect(detecting(h.loop)).toBe(false);
    await h.loop.onShellToggle();
    expect(h.loop.state).toMatchObject({ voiceState: "listening", paused: false, micActive: true });
    expect(h.streams).toHaveLength(2);
    expect(detecting(h.loop)).toBe(true);
    expect(h.emitted).toEqual(["idle", "listening"]);
  });

  it("a shell pause keeps the microphone, and the button's resume reuses it", async () => {
    const h = await listening();
    await h.loop.onShellToggle();
    expect(h.loop.state).toMatchObject({ voiceState: "idle", paused: true, micActive: true });
    expect(h.streams[0]!.stopped).toBe(0);
    h.loop.primaryAction();
    await flush();
    expect(h.loop.state.voiceState).toBe("listening");
    expect(h.streams).toHaveLength(1);
    expect(h.emitted).toEqual(["idle", "listening"]);
  });

  it.each(["thinking", "speaking"] as const)("while %s a toggle gathers and changes nothing", async (busy) => {
    const h = await listening();
    h.loop.setVoiceState(busy);
    h.emitted.length = 0;
    h.order.length = 0;
    await h.loop.onShellToggle();
    h.loop.onShellListen();
    await h.loop.togglePause();
    expect(h.order).toEqual(["gathered"]);
    expect(h.loop.state).toMatchObject({ voiceState: busy, paused: false, micActive: true });
    expect(h.emitted).toEqual([]);
  });

  it("the primary action interrupts a reply: both signals aborted, native speech stopped, listening again", async () => {
    const h = await listening();
    const reply = new AbortController();
    const speech = new AbortController();
    h.loop.state.replySignal = reply;
    h.loop.state.speechSignal = speech;
    h.loop.setVoiceState("speaking");
    h.loop.state.liveAmplitude.current = 0.4;
    h.loop.primaryAction();
    expect(reply.signal.aborted && speech.signal.aborted).toBe(true);
    expect(h.invoked).toContain("stop_speech");
    expect(h.loop.state.liveAmplitude.current).toBe(0);
    expect(h.loop.state.voiceState).toBe("listening");
    expect(detecting(h.loop)).toBe(true);
    expect(h.emitted).toEqual(["speaking", "listening"]);
  });

  it("after a failed turn a tap listens again on the open microphone", async () => {
    const h = await listening();
    h.loop.setVoiceState("idle");
    h.loop.primaryAction();
    await flush();
    expect(h.loop.state.voiceState).toBe("listening");
    expect(detecting(h.loop)).toBe(true);
    expect(h.streams).toHaveLength(1);
  });

  it.each([
    ["listening", "listening"],
    ["thinking", "thinking"],
    ["speaking", "speaking"],
    ["idle", "listening"],
  ] as const)("orva://listen while %s leaves %s", async (from, to) => {
    const h = await listening();
    h.loop.setVoiceState(from);
    h.loop.onShellListen();
    await flush();
    expect(h.loop.state.voiceState).toBe(to);
  });

  it.each(["listening", "thinking", "speaking"] as const)("orva://stop while %s pauses to idle", async (from) => {
    const h = await listening();
    h.loop.setVoiceState(from);
    h.loop.onShellStop();
    expect(h.loop.state).toMatchObject({ voiceState: "idle", paused: true, micActive: true });
    expect(detecting(h.loop)).toBe(false);
  });

  it("a shell toggle before any start starts the conversation after the gathering", async () => {
    const h = harness({ shell: true });
    await h.loop.onShellToggle();
    expect(h.order).toEqual(["gathered", "page_view", "chat_started", "microphone"]);
    expect(h.loop.state.voiceState).toBe("listening");
  });

  it.each([
    ["the button", (loop: TalkLoop) => loop.togglePause()],
    ["the shell", (loop: TalkLoop) => loop.onShellStop()],
  ])("a pause by %s while the user speaks ends the recording without sending it", async (_name, pause) => {
    const h = await listening({ frames: () => 0.5 });
    h.loop.state.noiseFloor = 0.02;
    h.loop.startDetection();
    vi.advanceTimersByTime(33 * 3);
    expect(FakeRecorder.made).toHaveLength(1);
    await pause(h.loop);
    expect(FakeRecorder.made[0]!.state).toBe("inactive");
    await flush();
    expect(h.deps.askAssistant).not.toHaveBeenCalled();
    expect(h.deps.showError).not.toHaveBeenCalled();
  });

  it("publishes nothing outside the shell", async () => {
    const h = harness({ shell: false });
    await h.loop.startListening();
    await h.loop.togglePause();
    expect(h.emitted).toEqual([]);
    expect(h.invoked).toEqual([]);
  });

  it("unmount stops the microphone and closes the context", async () => {
    const h = await listening();
    h.loop.dispose();
    expect(h.streams[0]!.stopped).toBe(1);
    expect(h.context.close).toHaveBeenCalledTimes(1);
    expect(detecting(h.loop)).toBe(false);
  });
});
