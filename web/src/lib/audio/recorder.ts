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
 * A recorder on the microphone. Without Opus, the samples are taken with Web
 * Audio on `context` and kept as a WAV: WebKitGTK offers MediaRecorder only
 * for "audio/mp4" and, lacking the GStreamer muxer on Debian 12, writes no
 * bytes at all, so a platform recorder there would never yield an utterance.
 */
export function createRecorder(stream: MediaStream, context?: BaseAudioContext | null): Recorder {
  const mimeType = preferredRecordingMime();
  if (mimeType) return asRecorder(new MediaRecorder(stream, { mimeType }));
  if (context && canTapStream(context)) return new SampleRecorder(stream, context);
  return asRecorder(new MediaRecorder(stream));
}

// MediaRecorder hands its handlers a BlobEvent (which has `data`) and an Event, so it is a Recorder at run time.
const asRecorder = (recorder: MediaRecorder): Recorder => recorder as unknown as Recorder;

type LiveContext = BaseAudioContext & Pick<AudioContext, "createMediaStreamSource">;

function canTapStream(context: BaseAudioContext): context is LiveContext {
  return typeof (context as Partial<AudioContext>).createMediaStreamSource === "function";
}

const PROCESSOR = "orva-sample-tap";
// Hands every 128-frame block of its first input channel to the page, until told to end
// (a processor that keeps returning true would be kept running after its node is let go).
const PROCESSOR_SOURCE = `registerProcessor(${JSON.stringify(PROCESSOR)}, class extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ended = false;
    this.port.onmessage = () => { this.ended = true; };
  }
  process(inputs) {
    if (this.ended) return false;
    const channel = inputs[0] && inputs[0][0];
    if (channel) { const copy = channel.slice(); this.port.postMessage(copy, [copy.buffer]); }
    return true;
  }
});`;
const SCRIPT_BLOCK = 1024;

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

// One source node per microphone stream and context, shared by every recording.
const sources = new WeakMap<MediaStream, { context: BaseAudioContext; node: AudioNode }>();

function sourceOf(stream: MediaStream, context: LiveContext): AudioNode {
  const known = sources.get(stream);
  if (known && known.context === context) return known.node;
  const node = context.createMediaStreamSource(stream);
  sources.set(stream, { context, node });
  return node;
}

interface Tap {
  close(): void;
}

/** Feeds mono blocks of the stream to `onBlock` until closed. */
function openTap(stream: MediaStream, context: LiveContext, onBlock: (block: Float32Array) => void): Tap {
  const source = sourceOf(stream, context);
  // Nodes are pulled only when they reach the output; a silent gain takes them there.
  const sink = context.createGain();
  sink.gain.value = 0;
  sink.connect(context.destination);
  let node: AudioNode;
  if (loadWorklet(context).ready) {
    const worklet = new AudioWorkletNode(context, PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: "explicit",
      channelInterpretation: "speakers",
    });
    worklet.port.onmessage = (event: MessageEvent<Float32Array>) => onBlock(event.data);
    node = worklet;
  } else {
    const processor = context.createScriptProcessor(SCRIPT_BLOCK, 1, 1);
    processor.onaudioprocess = (event) => onBlock(event.inputBuffer.getChannelData(0).slice());
    node = processor;
  }
  source.connect(node);
  node.connect(sink);
  return {
    close() {
      try {
        source.disconnect(node);
        node.disconnect();
        sink.disconnect();
      } catch {
        // already apart, or the context has been closed
      }
      if (node instanceof AudioWorkletNode) {
        node.port.onmessage = null;
        node.port.postMessage("end");
        node.port.close();
      } else {
        (node as ScriptProcessorNode).onaudioprocess = null;
      }
    },
  };
}

/** Raw samples from the microphone, delivered as one mono 32-bit float WAV when stopped. */
class SampleRecorder implements Recorder {
  state: RecordingState = "inactive";
  readonly mimeType = WAV_MIME;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  private blocks: Float32Array[] = [];
  private tap: Tap | null = null;

  constructor(
    private readonly stream: MediaStream,
    private readonly context: LiveContext,
  ) {}

  start(): void {
    if (this.state !== "inactive") throw new DOMException("The recorder is already recording.", "InvalidStateError");
    const blocks: Float32Array[] = [];
    this.blocks = blocks;
    this.tap = openTap(this.stream, this.context, (block) => {
      if (this.blocks === blocks) blocks.push(block);
    });
    this.state = "recording";
  }

  stop(): void {
    if (this.state === "inactive") return;
    this.state = "inactive";
    this.tap?.close();
    this.tap = null;
    const data = encodeWav(this.blocks, this.context.sampleRate);
    this.blocks = [];
    // As with a platform recorder, the data and stop events follow the step that stopped it.
    setTimeout(() => {
      this.ondataavailable?.({ data });
      this.onstop?.();
    }, 0);
  }
}
