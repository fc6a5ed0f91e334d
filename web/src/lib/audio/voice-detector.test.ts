import { Blob as NodeBlob } from "node:buffer";
import { useStandIn } from "../../../test-support/stand-in.ts";
import type { VoiceState } from "../voice-state.tsx";
import { FakeRecorder, ScriptedAnalyser, detectionState, settle } from "./detection-fakes.ts";
import type { DetectionState, DetectorDeps } from "./voice-detector.ts";

type Detector = typeof import("./voice-detector.ts");

const { standIn, ready } = useStandIn();
let mod: Detector;

beforeAll(async () => {
  await ready;
  mod = await import("./voice-detector.ts");
});

beforeEach(() => {
  // The platform's fetch sends only its own blobs; a browser has one kind.
  vi.stubGlobal("Blob", NodeBlob);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  FakeRecorder.made = [];
  FakeRecorder.nextBytes = 4000;
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

function harness(frames: (tick: number) => number, overrides: Partial<DetectionState> = {}) {
  const analyser = new ScriptedAnalyser(frames);
  const state = detectionState({ analyser, ...overrides });
  const asked: string[] = [];
  const tracked: string[] = [];
  const errors: Array<string | null> = [];
  const pills: Array<string | null> = [];
  const published: VoiceState[] = [];
  const stopSpeech = vi.fn();
  const deps: DetectorDeps = {
    setVoiceState: (next) => {
      state.voiceState = next;
      published.push(next);
    },
    askAssistant: async (text) => {
      asked.push(text);
    },
    stopSpeech,
    track: (name) => tracked.push(name),
    createRecorder: (stream) => new FakeRecorder(stream),
    onSamples: () => {},
    showError: (message) => errors.push(message),
    setTranscript: () => {},
    setPushToTalkPill: (pill) => pills.push(pill),
    transcribeFailed: (status) => `failed ${status}`,
    transcriptionUnreachable: () => "unreachable",
    now: () => Date.now(),
  };
  const detector = mod.createVoiceDetector(state, deps);
  return { state, analyser, detector, asked, tracked, errors, pills, published, stopSpeech };
}

const ticks = (n: number) => vi.advanceTimersByTime(n * mod.TICK_MS);
const uploads = () => standIn().main.calls("POST", "/transcribe-free");

describe("speech threshold and calibration", () => {
  it("computes the rms of a frame", () => {
    expect(mod.computeRms([0.5, -0.5, 0.5, -0.5])).toBe(0.5);
    expect(mod.computeRms([3, 4, 0, 0])).toBe(2.5);
    expect(mod.computeRms([])).toBe(0);
  });

  it.each([
    [0.02, 0.05],
    [0.005, 0.03],
    [0.012, 0.03],
    [0.1, 0.25],
  ])("a floor of %s gives a threshold of %s", (floor, threshold) => {
    expect(mod.speechThreshold(floor)).toBeCloseTo(threshold, 12);
  });

  it("records nothing during the 28 calibration ticks at the initial floor", () => {
    // 0.04 is speech against the initial floor, but calibration absorbs it.
    const h = harness((tick) => (tick < 29 ? 0.04 : 0.2));
    h.detector.start();
    ticks(28);
    expect(h.analyser.ticks).toBe(28);
    expect(FakeRecorder.made).toHaveLength(0);
    expect(h.state.noiseFloor).toBeGreaterThan(0.035);
    ticks(1); // the 29th frame, still 0.04: quiet against the calibrated floor
    expect(FakeRecorder.made).toHaveLength(0);
    ticks(1);
    expect(FakeRecorder.made).toHaveLength(1);
    expect(h.stopSpeech).toHaveBeenCalledTimes(1);
  });

  it("skips calibration when the floor is already above 0.015 and treats an rms equal to the threshold as quiet", () => {
    // 0.0625 and 5/32 are exact binary fractions: the frame's rms is exactly the threshold.
    const floor = 0.0625;
    const atThreshold = 5 / 32;
    const h = harness((tick) => (tick === 0 ? atThreshold : 0.5), { noiseFloor: floor });
    h.detector.start();
    ticks(1);
    expect(FakeRecorder.made).toHaveLength(0);
    expect(h.state.noiseFloor).toBeCloseTo(0.98 * floor + 0.02 * atThreshold, 12);
    ticks(1);
    expect(FakeRecorder.made).toHaveLength(1);
  });

  it("moves the floor by quiet frames only", () => {
    const h = harness((tick) => (tick === 0 ? 0.02 : 0.9), { noiseFloor: 0.02 });
    h.detector.start();
    ticks(1);
    expect(h.state.noiseFloor).toBeCloseTo(0.02, 8);
    const settled = h.state.noiseFloor;
    ticks(3);
    expect(h.state.noiseFloor).toBe(settled);
    expect(h.state.liveAmplitude.current).toBeCloseTo(0.9, 6);
  });
});

describe("utterances", () => {
  // No calibration (floor above 0.015): speech frames at 0.5, quiet at the floor.
  const floor = 0.02;

  it("ends 1,100 ms after the last quiet frame begins, and sends the recording once", async () => {
    const h = harness((tick) => (tick < 10 ? 0.5 : floor), { noiseFloor: floor });
    h.detector.start();
    ticks(10);
    expect(FakeRecorder.made).toHaveLength(1);
    ticks(1); // first quiet frame starts the silence timer
    vi.advanceTimersByTime(mod.SILENCE_MS - mod.TICK_MS);
    expect(FakeRecorder.made[0]!.state).toBe("recording");
    vi.advanceTimersByTime(mod.TICK_MS);
    expect(FakeRecorder.made[0]!.state).toBe("inactive");
    await settle(() => h.asked.length === 1);
    expect(h.asked).toEqual(["hello there"]);
    expect(h.published).toEqual(["thinking"]);
    expect(h.tracked).toEqual(["message_sent"]);
    const [upload] = uploads();
    expect(upload!.headers["content-type"]).toBe("audio/webm;codecs=opus");
    expect(upload!.bytes.length).toBe(4000);
  });

  it("continues the same recording when speech returns during the silence wait", async () => {
    const h = harness((tick) => (tick < 5 || (tick >= 20 && tick < 25) ? 0.5 : floor), { noiseFloor: floor });
    h.detector.start();
    ticks(60);
    vi.advanceTimersByTime(mod.SILENCE_MS);
    expect(FakeRecorder.made).toHaveLength(1);
    expect(h.stopSpeech).toHaveBeenCalledTimes(1);
    await settle(() => h.asked.length === 1);
    expect(uploads()).toHaveLength(1);
  });

  it.each([
    ["smaller than 500 bytes", { bytes: 499 }],
    ["shorter than 250 ms (stopped by a mute)", { stopAfterMs: 200 }],
    ["no longer listening when it stops", { leaveListening: true }],
  ])(
    "discards a recording %s",
    async (_name, how: { bytes?: number; stopAfterMs?: number; leaveListening?: boolean }) => {
      FakeRecorder.nextBytes = how.bytes ?? 4000;
      const h = harness((tick) => (tick < 40 ? 0.5 : floor), { noiseFloor: floor });
      h.detector.start();
      ticks(1);
      if (how.stopAfterMs !== undefined) {
        vi.advanceTimersByTime(how.stopAfterMs);
        h.detector.stopRecording();
      } else if (how.leaveListening) {
        h.detector.halt();
        h.state.voiceState = "idle";
      } else {
        ticks(45);
        vi.advanceTimersByTime(mod.SILENCE_MS);
      }
      expect(FakeRecorder.made[0]!.state).toBe("inactive");
      // Barrier: a push-to-talk upload made afterwards is the only one to arrive.
      FakeRecorder.nextBytes = 4000;
      h.state.voiceState = "speaking";
      h.detector.pushToTalkDown(false);
      h.detector.pushToTalkUp();
      await settle(() => h.state.queuedUtterance !== null);
      expect(uploads()).toHaveLength(1);
      expect(h.asked).toEqual([]);
    },
  );

  it("a mute stops the running recording, which is sent when long enough, and starts no new one", async () => {
    const h = harness((tick) => (tick < 20 || tick >= 60 ? 0.5 : floor), { noiseFloor: floor });
    h.detector.start();
    ticks(12); // about 400 ms of speech
    h.state.muted = true;
    h.detector.stopRecording();
    await settle(() => h.asked.length === 1);
    ticks(50);
    vi.advanceTimersByTime(mod.SILENCE_MS);
    ticks(5);
    // Muted: a new utterance still silences native speech but records nothing.
    expect(FakeRecorder.made).toHaveLength(1);
    expect(h.stopSpeech).toHaveBeenCalledTimes(1);
  });

  it("reports a failed transcription and an unreachable service, and keeps listening", async () => {
    const h = harness((tick) => (tick % 60 < 5 ? 0.5 : floor), { noiseFloor: floor });
    standIn().main.script("POST", "/transcribe-free", { status: 502, body: { error: "upstream" } }, { drop: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
    h.detector.start();
    ticks(5 + 1);
    vi.advanceTimersByTime(mod.SILENCE_MS);
    await settle(() => h.errors.length === 1);
    expect(h.errors).toEqual(["failed 502"]);
    ticks(60);
    vi.advanceTimersByTime(mod.SILENCE_MS);
    await settle(() => h.errors.length === 2);
    expect(h.errors[1]).toBe("unreachable");
    expect(h.state.voiceState).toBe("listening");
    expect(h.asked).toEqual([]);
  });

  it("drops an empty transcript without a notice", async () => {
    standIn().main.transcript = "  ";
    const h = harness((tick) => (tick % 60 < 5 ? 0.5 : floor), { noiseFloor: floor });
    h.detector.start();
    ticks(6);
    vi.advanceTimersByTime(mod.SILENCE_MS);
    await settle(() => uploads().length === 1);
    // Barrier: a second utterance's failure notice comes after the first answer was handled.
    standIn().main.script("POST", "/transcribe-free", { status: 503 });
    ticks(60);
    vi.advanceTimersByTime(mod.SILENCE_MS);
    await settle(() => h.errors.length === 1);
    expect(h.errors).toEqual(["failed 503"]);
    expect(h.asked).toEqual([]);
    expect(h.state.voiceState).toBe("listening");
  });
});

describe("push-to-talk", () => {
  it("while speaking: lowers playback, ignores repeats, queues the text and sends it once listening", async () => {
    const h = harness(() => 0, { voiceState: "speaking" });
    h.detector.pushToTalkDown(false);
    expect(h.state.playbackVolume.current).toBe(mod.PUSH_TO_TALK_VOLUME);
    h.detector.pushToTalkDown(true);
    h.detector.pushToTalkDown(false);
    expect(FakeRecorder.made).toHaveLength(1);
    h.detector.pushToTalkUp();
    await settle(() => h.state.queuedUtterance !== null);
    expect(h.state.playbackVolume.current).toBe(1);
    expect(h.state.queuedUtterance).toBe("hello there");
    expect(h.pills).toEqual(["recording", null, "queued"]);
    vi.advanceTimersByTime(1000);
    expect(h.asked).toEqual([]);
    h.state.voiceState = "listening"; // the reply has ended
    vi.advanceTimersByTime(200);
    expect(h.asked).toEqual(["hello there"]);
    expect(h.state.queuedUtterance).toBeNull();
    expect(h.published).toEqual(["thinking"]);
  });

  it("records while muted and in idle, and sends at once", async () => {
    const h = harness(() => 0, { voiceState: "idle", muted: true });
    h.detector.pushToTalkDown(false);
    expect(FakeRecorder.made).toHaveLength(1);
    h.detector.pushToTalkUp();
    await settle(() => h.asked.length === 1);
    expect(h.published).toEqual(["thinking"]);
    expect(h.tracked).toEqual(["message_sent"]);
  });

  it("starts nothing without a microphone, and never sends a recording under 500 bytes", async () => {
    const none = harness(() => 0, { microphone: null });
    none.detector.pushToTalkDown(false);
    expect(FakeRecorder.made).toHaveLength(0);
    expect(none.state.playbackVolume.current).toBe(1);

    FakeRecorder.nextBytes = 499;
    const small = harness(() => 0);
    small.detector.pushToTalkDown(false);
    small.detector.pushToTalkUp();
    await settle(() => !small.state.pushToTalkHeld);
    FakeRecorder.nextBytes = 4000;
    small.detector.pushToTalkDown(false);
    small.detector.pushToTalkUp();
    await settle(() => small.asked.length === 1);
    expect(uploads()).toHaveLength(1);
  });

  it("a queued text is taken by the next start of detection", () => {
    const h = harness(() => 0, { queuedUtterance: "later" });
    h.detector.start();
    expect(h.asked).toEqual(["later"]);
    expect(h.state.voiceState).toBe("thinking");
    ticks(5);
    expect(h.analyser.ticks).toBe(0);
  });
});
