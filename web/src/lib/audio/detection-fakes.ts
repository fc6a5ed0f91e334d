// Stand-ins for the media side of detection tests: a scripted analyser and a
// recorder whose recording is a WebM-looking byte run of a chosen size.
import type { DetectionState } from "./voice-detector.ts";

export class ScriptedAnalyser {
  fftSize = 512;
  ticks = 0;
  constructor(public rmsAt: (tick: number) => number) {}
  getFloatTimeDomainData(buffer: Float32Array) {
    buffer.fill(this.rmsAt(this.ticks++));
  }
}

/** What a microphone's nodes need of a fake context: nodes that connect to nothing. */
export function fakeMicrophoneNodes() {
  const node = () => ({ connect: () => {}, disconnect: () => {} });
  return {
    destination: {},
    createMediaStreamSource: node,
    createGain: () => ({ ...node(), gain: { value: 1 } }),
    createScriptProcessor: node,
  };
}

const EBML = [0x1a, 0x45, 0xdf, 0xa3];

export class FakeRecorder {
  static made: FakeRecorder[] = [];
  static nextBytes = 4000;
  state: "inactive" | "recording" = "inactive";
  mimeType = "audio/webm;codecs=opus";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(public stream: MediaStream) {
    FakeRecorder.made.push(this);
  }
  start() {
    this.state = "recording";
  }
  stop() {
    if (this.state !== "recording") return;
    this.state = "inactive";
    const bytes = new Uint8Array(FakeRecorder.nextBytes);
    bytes.set(EBML);
    // A real recorder's data and stop events come after the step that stopped it.
    queueMicrotask(() => {
      this.ondataavailable?.({ data: new Blob([bytes], { type: this.mimeType }) });
      this.onstop?.();
    });
  }
}

export function detectionState(overrides: Partial<DetectionState> = {}): DetectionState {
  return {
    voiceState: "listening",
    paused: false,
    muted: false,
    microphone: { getTracks: () => [] } as unknown as MediaStream,
    analyser: null,
    audioContext: {
      decodeAudioData: () => Promise.reject(new Error("not decoded here")),
    } as unknown as BaseAudioContext,
    noiseFloor: 0.01,
    liveAmplitude: { current: 0 },
    playbackVolume: { current: 1 },
    detectionTimer: null,
    silenceTimer: null,
    detectionRecorder: null,
    pushToTalkHeld: false,
    pushToTalkRecorder: null,
    queuedUtterance: null,
    ...overrides,
  };
}

/** Waits on real I/O while the timers are fake. */
export async function settle(check: () => boolean, ms = 3000): Promise<void> {
  const end = performance.now() + ms;
  while (!check()) {
    if (performance.now() > end) throw new Error("condition not reached in time");
    await new Promise((resolve) => setImmediate(resolve));
  }
}
