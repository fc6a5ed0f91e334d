import { WAV_MIME, encodeWav } from "./wav.ts";

const CANDIDATES = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/ogg"];

/** What detection and push-to-talk use of a recorder: one chunk arrives, then the stop event. */
export interface Recorder {
  readonly state: RecordingState;
  readonly mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
}

/** The first container the platform's recorder takes, or null when it has none or cannot say. */
export function preferredRecordingMime(): string | null {
  if (typeof MediaRecorder === "undefined" || typeof MediaRecorder.isTypeSupported !== "function") return null;
  for (const mime of CANDIDATES) {
    try {
      if (MediaRecorder.isTypeSupported(mime)) return mime;
    } catch {
      // a type the platform cannot test counts as unsupported
    }
  }
  return null;
}

/**
 * How much of the microphone a recording keeps from before it started: the detector decides
 * on a 33 ms tick from a 10 ms window, so the first syllable has begun before it fires.
 */
export const PRE_ROLL_MS = 250;

/**
 * A recorder on the microphone, with `PRE_ROLL_MS` of what came before its start. Where the
 * platform records Opus, it records the microphone through a delay line of the loop's
 * `context`; without Opus, the samples are taken with Web Audio and kept as a WAV: WebKitGTK
 * offers MediaRecorder only for "audio/mp4" and, lacking the GStreamer muxer on Debian 12,
 * writes no bytes at all, so a platform recorder there would never yield an utterance.
 */
export function createRecorder(stream: MediaStream, context?: BaseAudioContext | null): Recorder {
  const mimeType = preferredRecordingMime();
  const live = context && canTapStream(context) && context.state !== "closed" ? context : null;
  if (mimeType) {
    const delayed = live ? attachMicrophone(stream, live).delayed : null;
    return asRecorder(new MediaRecorder(delayed ?? stream, { mimeType }));
  }
  if (live) return new SampleRecorder(attachMicrophone(stream, live).tap!, live.sampleRate);
  return asRecorder(new MediaRecorder(stream));
}

// MediaRecorder hands its handlers a BlobEvent (which has `data`) and an Event, so it is a Recorder at run time.
const asRecorder = (recorder: MediaRecorder): Recorder => recorder as unknown as Recorder;

type LiveContext = BaseAudioContext &
  Pick<AudioContext, "createMediaStreamSource"> &
  Partial<Pick<AudioContext, "createMediaStreamDestination">>;

function canTapStream(context: BaseAudioContext): context is LiveContext {
  return typeof (context as Partial<AudioContext>).createMediaStreamSource === "function";
}

const PROCESSOR = "orva-sample-tap";
const SCRIPT_BLOCK = 1024;
// Hands the page its first input channel in blocks of SCRIPT_BLOCK frames (one message per
// 128-frame quantum would wake the page 375 times a second for as long as the microphone is
// open), until told to end: a processor that keeps returning true is kept running after its
// node is let go.
const PROCESSOR_SOURCE = `registerProcessor(${JSON.stringify(PROCESSOR)}, class extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ended = false;
    this.block = new Float32Array(${SCRIPT_BLOCK});
    this.filled = 0;
    this.port.onmessage = () => { this.ended = true; };
  }
  process(inputs) {
    if (this.ended) return false;
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    let from = 0;
    while (from < channel.length) {
      const n = Math.min(channel.length - from, this.block.length - this.filled);
      this.block.set(channel.subarray(from, from + n), this.filled);
      this.filled += n;
      from += n;
      if (this.filled === this.block.length) {
        const full = this.block;
        this.port.postMessage(full, [full.buffer]);
        this.block = new Float32Array(${SCRIPT_BLOCK});
        this.filled = 0;
      }
    }
    return true;
  }
});`;

// The worklet's module loads once per context and takes about a second in
// WebKitGTK; recordings started before it is ready use a ScriptProcessor.
const worklets = new WeakMap<BaseAudioContext, { ready: boolean; loaded: Promise<void> }>();

function loadWorklet(context: BaseAudioContext): { ready: boolean; loaded: Promise<void> } {
  const known = worklets.get(context);
  if (known) return known;
  const worklet = (context as Partial<BaseAudioContext>).audioWorklet;
  const entry = { ready: false, loaded: Promise.resolve() };
  worklets.set(context, entry);
  if (!worklet || typeof AudioWorkletNode === "undefined") return entry;
  const url = URL.createObjectURL(new Blob([PROCESSOR_SOURCE], { type: "text/javascript" }));
  entry.loaded = worklet
    .addModule(url)
    .then(
      () => {
        entry.ready = true;
      },
      () => {},
    )
    .finally(() => URL.revokeObjectURL(url));
  return entry;
}

/** Starts loading what the sample recorder prefers, so the first utterance need not wait for it. */
export function prepareRecording(context: BaseAudioContext): Promise<void> {
  return preferredRecordingMime() === null ? loadWorklet(context).loaded : Promise.resolve();
}

/**
 * The microphone as the loop hears it: one source node per stream and context, pulled all the
 * time, whatever records. WebKitGTK queues a stream source's audio while nothing pulls it, so a
 * source that was let go between recordings handed the next one stale audio.
 */
export interface Microphone {
  readonly source: AudioNode;
  /** The stream `PRE_ROLL_MS` late, for a platform recorder (only where one records Opus). */
  readonly delayed: MediaStream | null;
  /** The samples, with the last `PRE_ROLL_MS` of them kept (only without an Opus recorder). */
  readonly tap: SampleTap | null;
}

const microphones = new WeakMap<MediaStream, { context: BaseAudioContext; mic: Microphone; close(): void }>();

/** The microphone of `stream` on `context`, made on first use; the loop's analyser hangs on its source. */
export function attachMicrophone(stream: MediaStream, context: LiveContext): Microphone {
  const known = microphones.get(stream);
  if (known && known.context === context) return known.mic;
  known?.close();
  const source = context.createMediaStreamSource(stream);
  let delayed: MediaStream | null = null;
  let tap: SampleTap | null = null;
  const parts: AudioNode[] = [];
  if (preferredRecordingMime() && typeof context.createMediaStreamDestination === "function") {
    const delay = context.createDelay(1);
    delay.delayTime.value = PRE_ROLL_MS / 1000;
    const out = context.createMediaStreamDestination();
    source.connect(delay);
    delay.connect(out);
    parts.push(delay, out);
    delayed = out.stream;
  } else if (!preferredRecordingMime()) {
    tap = new SampleTap(source, context);
  }
  const mic = { source, delayed, tap };
  microphones.set(stream, {
    context,
    mic,
    close() {
      tap?.close();
      for (const node of [source, ...parts]) {
        try {
          node.disconnect();
        } catch {
          // already apart, or the context has been closed
        }
      }
    },
  });
  return mic;
}

/** Lets the stream's microphone go (its tracks are stopping). */
export function detachMicrophone(stream: MediaStream): void {
  microphones.get(stream)?.close();
  microphones.delete(stream);
}

/** Mono blocks of a source, always pulled; the newest `PRE_ROLL_MS` of them kept for the next recording. */
export class SampleTap {
  private readonly keep: number;
  private recent: Float32Array[] = [];
  private recentFrames = 0;
  private readonly listeners = new Set<(block: Float32Array) => void>();
  private node: AudioNode;
  private readonly sink: GainNode;
  private closed = false;

  constructor(
    private readonly source: AudioNode,
    private readonly context: LiveContext,
  ) {
    this.keep = Math.ceil((context.sampleRate * PRE_ROLL_MS) / 1000);
    // Nodes are pulled only when they reach the output; a silent gain takes them there.
    this.sink = context.createGain();
    this.sink.gain.value = 0;
    this.sink.connect(context.destination);
    const worklet = loadWorklet(context);
    this.node = worklet.ready ? this.workletNode() : this.processorNode();
    // The ScriptProcessor stands in until the worklet's module has loaded; the change waits for a quiet moment.
    if (!worklet.ready) void worklet.loaded.then(() => this.preferWorklet());
  }

  /** Copies of the kept blocks, oldest first, `PRE_ROLL_MS` at most. */
  preRoll(): Float32Array[] {
    return this.recent.map((block) => block.slice());
  }

  /** Hands every later block to `onBlock` until the returned function is called. */
  listen(onBlock: (block: Float32Array) => void): () => void {
    this.listeners.add(onBlock);
    return () => {
      this.listeners.delete(onBlock);
      if (this.listeners.size === 0 && this.pendingWorklet) this.preferWorklet();
    };
  }

  close(): void {
    this.closed = true;
    this.listeners.clear();
    this.release(this.node);
    try {
      this.sink.disconnect();
    } catch {
      // the context has been closed
    }
  }

  private pendingWorklet = false;

  private preferWorklet(): void {
    if (this.closed || isWorkletNode(this.node) || !loadWorklet(this.context).ready) return;
    if (this.listeners.size > 0) {
      this.pendingWorklet = true;
      return;
    }
    this.pendingWorklet = false;
    const old = this.node;
    this.node = this.workletNode();
    this.release(old);
  }

  private take(block: Float32Array): void {
    if (this.closed) return;
    this.recent.push(block);
    this.recentFrames += block.length;
    while (this.recent.length > 1 && this.recentFrames - this.recent[0]!.length >= this.keep) {
      this.recentFrames -= this.recent.shift()!.length;
    }
    for (const listener of this.listeners) listener(block);
  }

  private workletNode(): AudioNode {
    const worklet = new AudioWorkletNode(this.context, PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: "explicit",
      channelInterpretation: "speakers",
    });
    worklet.port.onmessage = (event: MessageEvent<Float32Array>) => this.take(event.data);
    return this.wire(worklet);
  }

  private processorNode(): AudioNode {
    const processor = this.context.createScriptProcessor(SCRIPT_BLOCK, 1, 1);
    processor.onaudioprocess = (event) => this.take(event.inputBuffer.getChannelData(0).slice());
    return this.wire(processor);
  }

  private wire(node: AudioNode): AudioNode {
    this.source.connect(node);
    node.connect(this.sink);
    return node;
  }

  private release(node: AudioNode): void {
    try {
      this.source.disconnect(node);
      node.disconnect();
    } catch {
      // already apart, or the context has been closed
    }
    if (isWorkletNode(node)) {
      node.port.onmessage = null;
      node.port.postMessage("end");
      node.port.close();
    } else {
      (node as ScriptProcessorNode).onaudioprocess = null;
    }
  }
}

function isWorkletNode(node: AudioNode): node is AudioWorkletNode {
  return typeof AudioWorkletNode !== "undefined" && node instanceof AudioWorkletNode;
}

/** Raw samples from the microphone, from `PRE_ROLL_MS` before its start, delivered as one mono 32-bit float WAV when stopped. */
class SampleRecorder implements Recorder {
  state: RecordingState = "inactive";
  readonly mimeType = WAV_MIME;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  private blocks: Float32Array[] = [];
  private unlisten: (() => void) | null = null;

  constructor(
    private readonly tap: SampleTap,
    private readonly sampleRate: number,
  ) {}

  start(): void {
    if (this.state !== "inactive") throw new DOMException("The recorder is already recording.", "InvalidStateError");
    const blocks = this.tap.preRoll();
    this.blocks = blocks;
    this.unlisten = this.tap.listen((block) => blocks.push(block));
    this.state = "recording";
  }

  stop(): void {
    if (this.state === "inactive") return;
    this.state = "inactive";
    this.unlisten?.();
    this.unlisten = null;
    const data = encodeWav(this.blocks, this.sampleRate);
    this.blocks = [];
    // As with a platform recorder, the data and stop events follow the step that stopped it.
    setTimeout(() => {
      this.ondataavailable?.({ data });
      this.onstop?.();
    }, 0);
  }
}
