import { detectPlatform, type PlatformInfo } from "../platform.ts";

export interface PlayOptions {
  signal?: AbortSignal;
  /** Read while playing, so a change reaches a running playback. */
  volumeRef?: { current: number };
  onAmplitude?: (value: number) => void;
}

const AMPLITUDE_INTERVAL_MS = 120;
const RESUME_WAIT_MS = 400;
const SAFETY_MARGIN_MS = 500;

type AudioWindow = Window & {
  AudioContext?: typeof AudioContext;
  webkitAudioContext?: typeof AudioContext;
};

const NO_BROWSER: PlatformInfo = {
  isIOS: false,
  isAndroid: false,
  isSafari: false,
  isFirefox: false,
  isDesktopShell: false,
  supportsWebAudio: false,
  supportsMediaRecorder: false,
  bestRecordingMime: "audio/webm",
};

export const clampVolume = (v: number): number => Math.min(1, Math.max(0, v));

const volumeOf = (options: PlayOptions) => clampVolume(options.volumeRef?.current ?? 1);
const liveAmplitude = () => 0.25 + Math.random() * 0.25;

export class AudioEngine {
  readonly platform: PlatformInfo;
  private context: AudioContext | null = null;
  private unlocked = false;

  constructor(platform?: PlatformInfo) {
    this.platform = platform ?? (typeof window === "undefined" ? NO_BROWSER : detectPlatform());
  }

  /** First call only: makes the context and plays one silent sample, inside the user's gesture. */
  unlock(): void {
    if (this.unlocked) return;
    this.unlocked = true;
    try {
      const ctx = this.createContext();
      const buffer = ctx.createBuffer(1, 1, 22050);
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      source.start(0);
      ctx.resume().catch(() => {});
    } catch {
      // a platform without audio output stays silent
    }
  }

  createContext(): AudioContext {
    if (this.context && this.context.state !== "closed") return this.context;
    const w = window as AudioWindow;
    const Ctor = w.webkitAudioContext ?? w.AudioContext ?? AudioContext;
    this.context = new Ctor();
    return this.context;
  }

  getContext(): AudioContext | null {
    return this.context;
  }

  async ensureRunning(): Promise<AudioContext | null> {
    if (!this.platform.supportsWebAudio) return null;
    let ctx: AudioContext;
    try {
      ctx = this.createContext();
    } catch {
      return null;
    }
    if (ctx.state === "closed") return null;
    if (ctx.state === "suspended") {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const waited = new Promise<void>((resolve) => (timer = setTimeout(resolve, RESUME_WAIT_MS)));
      try {
        await Promise.race([ctx.resume().catch(() => {}), waited]);
      } finally {
        clearTimeout(timer);
      }
    }
    return ctx;
  }

  async close(): Promise<void> {
    const ctx = this.context;
    if (ctx && ctx.state !== "closed") {
      try {
        await ctx.close();
      } catch {
        // already going away
      }
    }
    this.context = null;
    this.unlocked = false;
  }

  async playBytes(bytes: ArrayBuffer | Uint8Array, options: PlayOptions = {}): Promise<void> {
    if (options.signal?.aborted) return;
    const ctx = await this.ensureRunning();
    if (ctx && ctx.state === "running") return this.playThroughContext(ctx, bytes, options);
    return this.playThroughElement(bytes, options);
  }

  async play(base64: string, options: PlayOptions = {}): Promise<void> {
    if (options.signal?.aborted) return;
    let bytes: Uint8Array;
    try {
      const text = atob(base64);
      bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    } catch {
      console.warn("[AudioEngine] base64 decode failed");
      return;
    }
    return this.playBytes(bytes, options);
  }

  bestRecordingMime(): string {
    return this.platform.bestRecordingMime;
  }

  private async playThroughContext(
    ctx: AudioContext,
    bytes: ArrayBuffer | Uint8Array,
    options: PlayOptions,
  ): Promise<void> {
    const { signal, onAmplitude } = options;
    if (signal?.aborted) return;
    let decoded: AudioBuffer;
    try {
      let pending: Promise<AudioBuffer>;
      try {
        pending = ctx.decodeAudioData(copyOf(bytes));
      } catch (error) {
        console.warn("[AudioEngine] decodeAudioData threw synchronously:", error);
        return;
      }
      decoded = await pending;
    } catch (error) {
      console.warn("[AudioEngine] decodeAudioData failed:", error);
      return;
    }
    if (signal?.aborted) return;

    const gain = ctx.createGain();
    gain.gain.value = volumeOf(options);
    gain.connect(ctx.destination);
    const source = ctx.createBufferSource();
    source.buffer = decoded;
    source.connect(gain);

    await new Promise<void>((resolve) => {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        clearInterval(interval);
        clearTimeout(safety);
        signal?.removeEventListener("abort", finish);
        try {
          source.stop();
        } catch {
          // never started or already stopped
        }
        onAmplitude?.(0);
        resolve();
      };
      signal?.addEventListener("abort", finish);
      const interval = setInterval(() => {
        gain.gain.value = volumeOf(options);
        onAmplitude?.(liveAmplitude());
      }, AMPLITUDE_INTERVAL_MS);
      source.onended = finish;
      // A source whose end never comes must not hold the speech queue.
      const safety = setTimeout(finish, Math.ceil(decoded.duration * 1000) + SAFETY_MARGIN_MS);
      try {
        source.start(0);
      } catch {
        finish();
      }
    });
  }

  private async playThroughElement(bytes: ArrayBuffer | Uint8Array, options: PlayOptions): Promise<void> {
    const { signal, onAmplitude } = options;
    if (signal?.aborted) return;
    const url = URL.createObjectURL(new Blob([copyOf(bytes)], { type: "audio/mpeg" }));
    const audio = new Audio(url);

    await new Promise<void>((resolve) => {
      let done = false;
      let interval: ReturnType<typeof setInterval> | undefined;
      const finish = () => {
        if (done) return;
        done = true;
        audio.onerror = null;
        audio.onended = null;
        audio.onplaying = null;
        signal?.removeEventListener("abort", finish);
        clearInterval(interval);
        onAmplitude?.(0);
        try {
          audio.pause();
          audio.removeAttribute("src");
          audio.load();
        } catch {
          // the element is gone either way
        }
        URL.revokeObjectURL(url);
        resolve();
      };
      signal?.addEventListener("abort", finish);
      audio.onplaying = () => {
        if (interval !== undefined) return;
        interval = setInterval(() => {
          audio.volume = volumeOf(options);
          onAmplitude?.(liveAmplitude());
        }, AMPLITUDE_INTERVAL_MS);
      };
      audio.onended = finish;
      audio.onerror = (event) => {
        const error = audio.error;
        console.warn("[AudioEngine] HTMLAudio error:", error ? `code=${error.code}: ${error.message}` : String(event));
        finish();
      };
      audio.volume = volumeOf(options);
      let started: Promise<void> | undefined;
      try {
        started = audio.play();
      } catch (reason) {
        console.warn("[AudioEngine] play() blocked:", reason);
        finish();
        return;
      }
      // Cleaned up also when the platform refuses to start: no handler or URL outlives the call.
      started?.catch((reason: unknown) => {
        if (done) return;
        console.warn("[AudioEngine] play() blocked:", reason);
        finish();
      });
    });
  }
}

function copyOf(bytes: ArrayBuffer | Uint8Array): ArrayBuffer {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const copy = new ArrayBuffer(view.byteLength);
  new Uint8Array(copy).set(view);
  return copy;
}
