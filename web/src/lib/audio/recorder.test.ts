import { Blob as NodeBlob } from "node:buffer";
import {
  PRE_ROLL_MS,
  attachMicrophone,
  createRecorder,
  detachMicrophone,
  prepareRecording,
  type Recorder,
} from "./recorder.ts";
import { readWav } from "./wav.ts";

class FakeNode {
  outputs: unknown[] = [];
  connect(node: unknown) {
    this.outputs.push(node);
    return node;
  }
  disconnect() {
    this.outputs = [];
  }
}

class FakeProcessor extends FakeNode {
  onaudioprocess: ((event: { inputBuffer: { getChannelData(c: number): Float32Array } }) => void) | null = null;
  feed(...samples: number[]) {
    const block = Float32Array.from(samples);
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => block } });
  }
}

class FakeWorkletNode extends FakeNode {
  static made: FakeWorkletNode[] = [];
  port = { onmessage: null as ((event: { data: Float32Array }) => void) | null, postMessage: vi.fn(), close: vi.fn() };
  constructor(
    public context: unknown,
    public name: string,
    public options: AudioWorkletNodeOptions,
  ) {
    super();
    FakeWorkletNode.made.push(this);
  }
  feed(...samples: number[]) {
    this.port.onmessage?.({ data: Float32Array.from(samples) });
  }
}

// At 16 frames a second the pre-roll is four frames: each fed sample is one frame.
const RATE = 16;
const PRE_ROLL = Math.ceil((RATE * PRE_ROLL_MS) / 1000);

function fakeContext({ worklet = false, loads = Promise.resolve(), sampleRate = RATE } = {}) {
  const processors: FakeProcessor[] = [];
  const delays: Array<FakeNode & { delayTime: { value: number } }> = [];
  const context = {
    sampleRate,
    state: "running",
    destination: new FakeNode(),
    createGain: () => Object.assign(new FakeNode(), { gain: { value: 1 } }),
    createMediaStreamSource: vi.fn(() => new FakeNode()),
    createScriptProcessor: vi.fn(() => {
      const p = new FakeProcessor();
      processors.push(p);
      return p;
    }),
    createDelay: vi.fn(() => {
      const d = Object.assign(new FakeNode(), { delayTime: { value: 0 } });
      delays.push(d);
      return d;
    }),
    createMediaStreamDestination: () => Object.assign(new FakeNode(), { stream: { delayed: true } }),
    audioWorklet: worklet ? { addModule: vi.fn(() => loads) } : undefined,
  };
  return { context, processors, delays, as: context as unknown as AudioContext };
}

let supported: string[] = [];
const platformRecorders: Array<{ stream: unknown; options?: MediaRecorderOptions }> = [];
class FakeMediaRecorder {
  static isTypeSupported = (mime: string) => supported.includes(mime);
  mimeType: string;
  constructor(
    public stream: MediaStream,
    public options?: MediaRecorderOptions,
  ) {
    this.mimeType = options?.mimeType ?? "audio/mp4";
    platformRecorders.push(this);
  }
}

const stream = () => ({}) as MediaStream;

/** Runs one recording to its end; the events come as the recorder delivers them. */
function finished(recorder: Recorder): Promise<{ order: string[]; data: Blob | null }> {
  const order: string[] = [];
  let data: Blob | null = null;
  return new Promise((resolve) => {
    recorder.ondataavailable = (event) => {
      order.push("data");
      data = event.data;
    };
    recorder.onstop = () => {
      order.push("stop");
      resolve({ order, data });
    };
  });
}

async function samplesOf(blob: Blob | null) {
  const wav = readWav(await blob!.arrayBuffer());
  // Stored as 32-bit floats: compared to six places.
  return { rate: wav?.sampleRate, samples: [...(wav?.channels[0] ?? [])].map((v) => Math.round(v * 1e6) / 1e6) };
}

beforeEach(() => {
  supported = [];
  platformRecorders.length = 0;
  FakeWorkletNode.made.length = 0;
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("MediaRecorder", FakeMediaRecorder);
  vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
  vi.stubGlobal("URL", Object.assign(class extends URL {}, { createObjectURL: () => "blob:x", revokeObjectURL() {} }));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("choosing the recorder", () => {
  it.each([
    ["Opus in WebM", ["audio/webm;codecs=opus", "audio/webm", "audio/mp4"], true, "audio/webm;codecs=opus"],
    ["only Ogg", ["audio/ogg", "audio/mp4"], true, "audio/ogg"],
    ["only MP4, with the loop's context", ["audio/mp4"], true, "audio/wav"],
    ["only MP4, without a context", ["audio/mp4"], false, "audio/mp4"],
  ])("%s: %s", (_name, types, withContext, mime) => {
    supported = types;
    const { as } = fakeContext();
    const recorder = createRecorder(stream(), withContext ? as : null);
    expect(recorder.mimeType).toBe(mime);
    const platform = mime !== "audio/wav";
    expect(platformRecorders).toHaveLength(platform ? 1 : 0);
    if (platform) expect(platformRecorders[0]!.options).toEqual(mime === "audio/mp4" ? undefined : { mimeType: mime });
  });

  it("records Opus from the microphone delayed by the pre-roll, where the loop's context is given", () => {
    supported = ["audio/webm;codecs=opus"];
    const { delays, as } = fakeContext();
    const mic = stream();
    const { source } = attachMicrophone(mic, as);
    createRecorder(mic, as);
    createRecorder(mic, as);
    expect(delays).toHaveLength(1);
    expect(delays[0]!.delayTime.value).toBe(PRE_ROLL_MS / 1000);
    expect((source as unknown as FakeNode).outputs).toEqual([delays[0]]);
    expect(platformRecorders.map((r) => r.stream)).toEqual([{ delayed: true }, { delayed: true }]);
  });

  it("takes samples with Web Audio where the platform has no media recorder at all", () => {
    vi.stubGlobal("MediaRecorder", undefined);
    expect(createRecorder(stream(), fakeContext().as).mimeType).toBe("audio/wav");
  });
});

describe("the sample recorder", () => {
  it("keeps the pre-roll and the samples up to the stop, delivered after the stopping step, data first", async () => {
    const { context, processors, as } = fakeContext();
    const mic = stream();
    attachMicrophone(mic, as);
    // The microphone is pulled from the start, before any recording.
    const [processor] = processors;
    expect(processor!.outputs).toHaveLength(1); // through a silent gain
    processor!.feed(9, 9, 0.1, 0.2);
    processor!.feed(0.3, 0.4);
    const recorder = createRecorder(mic, as);
    expect(recorder.state).toBe("inactive");
    const done = finished(recorder);
    recorder.start();
    expect(recorder.state).toBe("recording");
    processor!.feed(0.25, -0.5);
    processor!.feed(1);
    recorder.stop();
    expect(recorder.state).toBe("inactive");
    processor!.feed(0.75); // after the stop: not part of the recording
    let delivered = false;
    void done.then(() => (delivered = true));
    await Promise.resolve();
    expect(delivered).toBe(false);
    const { order, data } = await done;
    expect(order).toEqual(["data", "stop"]);
    expect(data!.type).toBe("audio/wav");
    // Whole blocks of the pre-roll: the newest that hold at least its length.
    expect(await samplesOf(data)).toEqual({ rate: RATE, samples: [9, 9, 0.1, 0.2, 0.3, 0.4, 0.25, -0.5, 1] });
    expect(PRE_ROLL).toBe(4);
    expect(processor!.onaudioprocess).not.toBeNull(); // still pulled
    expect(context.createScriptProcessor).toHaveBeenCalledWith(1024, 1, 1);
  });

  it("hears what came just before each recording, never what waited since the last one", async () => {
    const { context, processors, as } = fakeContext();
    const mic = stream();
    const first = createRecorder(mic, as);
    first.start();
    expect(() => first.start()).toThrow();
    processors[0]!.feed(0.5);
    const firstDone = finished(first);
    first.stop();
    first.stop(); // a second stop delivers nothing more
    // Between recordings the microphone goes on; only the last pre-roll of it is kept.
    for (let i = 0; i < 10; i++) processors[0]!.feed(i / 100);
    const second = createRecorder(mic, as);
    second.start();
    processors[0]!.feed(-0.5);
    const secondDone = finished(second);
    second.stop();
    expect(await samplesOf((await firstDone).data)).toEqual({ rate: RATE, samples: [0.5] });
    expect(await samplesOf((await secondDone).data)).toEqual({ rate: RATE, samples: [0.06, 0.07, 0.08, 0.09, -0.5] });
    expect(context.createMediaStreamSource).toHaveBeenCalledTimes(1);
    expect(processors).toHaveLength(1);
  });

  it("an immediate stop on a fresh microphone gives a header-only WAV, which the detection's 500-byte rule drops", async () => {
    const recorder = createRecorder(stream(), fakeContext().as);
    const done = finished(recorder);
    recorder.start();
    recorder.stop();
    expect((await done).data!.size).toBe(44);
  });

  it("moves to the worklet once its module has loaded, at a moment no recording runs", async () => {
    let load!: () => void;
    const { context, processors, as } = fakeContext({ worklet: true, loads: new Promise<void>((r) => (load = r)) });
    const ready = prepareRecording(as);
    const mic = stream();
    const early = createRecorder(mic, as);
    early.start();
    expect([processors.length, FakeWorkletNode.made.length]).toEqual([1, 0]);
    load();
    await ready;
    await Promise.resolve();
    // A recording that runs keeps its tap.
    expect(FakeWorkletNode.made).toHaveLength(0);
    processors[0]!.feed(0.5);
    const earlyDone = finished(early);
    early.stop();
    expect(await samplesOf((await earlyDone).data)).toEqual({ rate: RATE, samples: [0.5] });
    const [node] = FakeWorkletNode.made;
    expect(node!.options).toMatchObject({ channelCount: 1, channelCountMode: "explicit", outputChannelCount: [1] });
    expect(processors[0]!.onaudioprocess).toBeNull();

    const recorder = createRecorder(mic, as);
    const done = finished(recorder);
    recorder.start();
    node!.feed(0.125, 0.25);
    node!.feed(-0.125);
    recorder.stop();
    node!.feed(0.5);
    expect(await samplesOf((await done).data)).toEqual({ rate: RATE, samples: [0.5, 0.125, 0.25, -0.125] });
    // Let go, the processor is told to end, so it does not run on after its node is gone.
    detachMicrophone(mic);
    expect(node!.port.postMessage).toHaveBeenCalledWith("end");
    expect(node!.port.close).toHaveBeenCalled();
    expect(processors).toHaveLength(1);
    expect(context.audioWorklet!.addModule).toHaveBeenCalledTimes(1);
  });

  it("stays on the ScriptProcessor when the worklet's module fails to load", async () => {
    const { processors, as } = fakeContext({ worklet: true, loads: Promise.reject(new Error("no worklets")) });
    await prepareRecording(as);
    createRecorder(stream(), as).start();
    expect([processors.length, FakeWorkletNode.made.length]).toEqual([1, 0]);
  });
});
