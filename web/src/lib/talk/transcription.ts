import { apiFetch } from "../api-client.ts";
import { LITTLE_ENDIAN, readWav, writtenSamples, type WavSamples } from "../audio/wav.ts";
import { ACCESS_TOKEN_KEY, forgetRejectedSession, readKey } from "../session-keys.ts";

/** The transcription endpoint's answer; an empty or missing text means nothing was heard. */
export interface TranscriptionReply {
  text?: string;
}

export type VoiceEmotion = "calm" | "curious" | "melancholy" | "playful" | "warm" | "excited" | "energized";

const TARGET_RATE = 16000;
const FREE_PATH = "/api/transcribe-free";

export function transcriptionPath(): string {
  const token = readKey(ACCESS_TOKEN_KEY);
  return token ? "/api/transcribe" : FREE_PATH;
}

/** Containers the service reads as they are; everything else goes as raw samples. */
export function isEncodedUpload(mimeType: string): boolean {
  return /opus|webm|ogg/i.test(mimeType);
}

export async function buildTranscriptionBody(
  recording: Blob,
  mimeType: string,
  audioContext: BaseAudioContext,
  onSamples?: (samples: Float32Array) => void,
): Promise<RequestInit> {
  if (isEncodedUpload(mimeType)) {
    if (onSamples) {
      // The emotion word follows in the background; the upload does not wait for it.
      void recording
        .arrayBuffer()
        .then((bytes) => audioContext.decodeAudioData(bytes))
        .then((decoded) => onSamples(decoded.getChannelData(0)))
        .catch(() => {});
    }
    return { method: "POST", headers: { "Content-Type": mimeType }, body: recording };
  }
  const samples = await resampleTo16k(recording, audioContext);
  onSamples?.(samples);
  return {
    method: "POST",
    headers: { "Content-Type": "application/octet-stream" },
    body: littleEndianBytes(samples),
  };
}

export async function resampleTo16k(recording: Blob, audioContext: BaseAudioContext): Promise<Float32Array> {
  // The sample recorder's WAV hands over its samples; any WAV is read as it is. Both are exact, and
  // spare the platform decoder's start-up (tens of milliseconds in WebKitGTK) on the way to the upload.
  let audio = writtenSamples(recording);
  if (!audio) {
    const bytes = await recording.arrayBuffer();
    audio = readWav(bytes) ?? samplesOf(await audioContext.decodeAudioData(bytes));
  }
  const frames = audio.channels[0]?.length ?? 0;
  const length = Math.ceil((frames / audio.sampleRate) * TARGET_RATE);
  if (length === 0) return new Float32Array(0);
  const offline = new OfflineAudioContext(1, length, TARGET_RATE);
  const source = offline.createBufferSource();
  source.buffer = bufferOf(offline, audio, frames);
  source.connect(offline.destination);
  source.start(0);
  const rendered = await offline.startRendering();
  return rendered.getChannelData(0);
}

function samplesOf(decoded: AudioBuffer): WavSamples {
  const channels = Array.from({ length: decoded.numberOfChannels }, (_, c) => decoded.getChannelData(c));
  return { sampleRate: decoded.sampleRate, channels };
}

function bufferOf(context: BaseAudioContext, audio: WavSamples, frames: number): AudioBuffer {
  const buffer = context.createBuffer(audio.channels.length, frames, audio.sampleRate);
  audio.channels.forEach((samples, c) => buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, c));
  return buffer;
}

function littleEndianBytes(samples: Float32Array): ArrayBuffer {
  if (LITTLE_ENDIAN) return samples.slice().buffer;
  const out = new ArrayBuffer(samples.length * 4);
  const view = new DataView(out);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i]!, true);
  return out;
}

/** Posts one recording; a 401 that outlived the client's refresh signs out and repeats on the free endpoint. */
export async function transcribeRecording(init: RequestInit): Promise<Response> {
  const path = transcriptionPath();
  const response = await apiFetch(path, init);
  console.info("[talk] stt", { path, status: response.status });
  if (response.status !== 401) return response;
  console.warn("[talk] stt 401 — clearing token, retrying /api/transcribe-free");
  response.body?.cancel().catch(() => {});
  forgetRejectedSession();
  const free = await apiFetch(FREE_PATH, init);
  console.info("[talk] stt(free)", { status: free.status });
  return free;
}

export function estimateVoiceEmotion(samples: ArrayLike<number>): VoiceEmotion {
  const n = samples.length;
  if (n < 100) return "calm";
  let sum = 0;
  let crossings = 0;
  for (let i = 0; i < n; i++) {
    const s = samples[i]!;
    sum += s * s;
    if (i > 0 && s >= 0 !== samples[i - 1]! >= 0) crossings++;
  }
  const rms = Math.sqrt(sum / n);
  const zcr = crossings / n;
  if (rms < 0.015) return "calm";
  if (rms < 0.04) return zcr > 0.04 ? "curious" : "melancholy";
  if (rms < 0.08) return zcr > 0.05 ? "playful" : "warm";
  return zcr > 0.06 ? "excited" : "energized";
}
