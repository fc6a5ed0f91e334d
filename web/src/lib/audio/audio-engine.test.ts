import { AudioEngine } from "./audio-engine.ts";
import type { PlatformInfo } from "../platform.ts";

const platform: PlatformInfo = {
  isIOS: false,
  isAndroid: false,
  isSafari: false,
  isFirefox: false,
  isDesktopShell: false,
  supportsWebAudio: true,
  supportsMediaRecorder: true,
  bestRecordingMime: "audio/webm;codecs=opus",
};

// A context that counts silent samples played and refuses to decode.
class CountingContext {
  static made = 0;
  state: AudioContextState = "running";
  silentPlays = 0;
  destination = {};
  constructor() {
    CountingContext.made++;
  }
  createBuffer() {
    return {};
  }
  createBufferSource() {
    return { connect: () => {}, start: () => this.silentPlays++, buffer: null };
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.state = "closed";
    return Promise.resolve();
  }
  decodeAudioData() {
    return Promise.reject(new DOMException("bad data", "EncodingError"));
  }
}

beforeEach(() => {
  CountingContext.made = 0;
  vi.stubGlobal("AudioContext", CountingContext);
});

describe("AudioEngine", () => {
  it("unlocks once; after close the next unlock plays the silent sample again on a new context", async () => {
    const engine = new AudioEngine(platform);
    engine.unlock();
    engine.unlock();
    const first = engine.getContext() as unknown as CountingContext;
    expect(first.silentPlays).toBe(1);
    await engine.close();
    expect(engine.getContext()).toBeNull();
    engine.unlock();
    const second = engine.getContext() as unknown as CountingContext;
    expect(second).not.toBe(first);
    expect(second.silentPlays).toBe(1);
  });

  it("replaces a context found closed", () => {
    const engine = new AudioEngine(platform);
    const first = engine.createContext() as unknown as CountingContext;
    first.state = "closed";
    expect(engine.createContext()).not.toBe(first);
    expect(CountingContext.made).toBe(2);
  });

  it("returns at once for an aborted signal, and warns once for bytes it cannot decode", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const engine = new AudioEngine(platform);
    const onAmplitude = vi.fn();
    await engine.playBytes(new Uint8Array([1, 2, 3]), { signal: AbortSignal.abort(), onAmplitude });
    expect(CountingContext.made).toBe(0);
    await engine.playBytes(new Uint8Array([1, 2, 3]), { onAmplitude });
    expect(warn.mock.calls.map((c) => c[0])).toEqual(["[AudioEngine] decodeAudioData failed:"]);
    expect(onAmplitude).not.toHaveBeenCalled();
    await engine.play("not base64 !!", { onAmplitude });
    expect(warn.mock.calls.at(-1)![0]).toBe("[AudioEngine] base64 decode failed");
  });
});
