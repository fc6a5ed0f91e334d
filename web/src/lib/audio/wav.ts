// RIFF/WAVE for recordings made from raw samples: written as 32-bit float mono,
// read back (16-bit PCM or 32-bit float, any channel count) without a decoder.

export const WAV_MIME = "audio/wav";

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;
const HEADER_BYTES = 44;
export const LITTLE_ENDIAN = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;

export interface WavSamples {
  sampleRate: number;
  channels: Float32Array[];
}

function writeTag(view: DataView, at: number, tag: string) {
  for (let i = 0; i < 4; i++) view.setUint8(at + i, tag.charCodeAt(i));
}

function readTag(view: DataView, at: number): string {
  return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
}

// The samples behind each WAV written here, so an upload can take them without reading the bytes back.
const written = new WeakMap<Blob, WavSamples>();

/** One mono 32-bit float WAV of the blocks, in order. */
export function encodeWav(blocks: readonly Float32Array[], sampleRate: number): Blob {
  const samples = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
  let frame = 0;
  for (const block of blocks) {
    samples.set(block, frame);
    frame += block.length;
  }
  const dataBytes = samples.length * 4;
  const out = new ArrayBuffer(HEADER_BYTES + dataBytes);
  const view = new DataView(out);
  writeTag(view, 0, "RIFF");
  view.setUint32(4, 36 + dataBytes, true);
  writeTag(view, 8, "WAVE");
  writeTag(view, 12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, FORMAT_FLOAT, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 4, true);
  view.setUint16(32, 4, true);
  view.setUint16(34, 32, true);
  writeTag(view, 36, "data");
  view.setUint32(40, dataBytes, true);
  if (LITTLE_ENDIAN) new Float32Array(out, HEADER_BYTES).set(samples);
  else for (let i = 0; i < samples.length; i++) view.setFloat32(HEADER_BYTES + i * 4, samples[i]!, true);
  const blob = new Blob([out], { type: WAV_MIME });
  written.set(blob, { sampleRate, channels: [samples] });
  return blob;
}

/** The samples of a WAV that `encodeWav` wrote, or null for any other recording. */
export function writtenSamples(recording: Blob): WavSamples | null {
  return written.get(recording) ?? null;
}

/** The samples of a 16-bit PCM or 32-bit float WAV, or null for anything else (then a decoder must read it). */
export function readWav(bytes: ArrayBuffer): WavSamples | null {
  const view = new DataView(bytes);
  if (bytes.byteLength < 12 || readTag(view, 0) !== "RIFF" || readTag(view, 8) !== "WAVE") return null;
  let format = 0;
  let channelCount = 0;
  let sampleRate = 0;
  let bits = 0;
  let at = 12;
  while (at + 8 <= bytes.byteLength) {
    const tag = readTag(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (tag === "fmt " && size >= 16 && body + size <= bytes.byteLength) {
      format = view.getUint16(body, true);
      channelCount = view.getUint16(body + 2, true);
      sampleRate = view.getUint32(body + 4, true);
      bits = view.getUint16(body + 14, true);
      // The extensible form names its real format in the first two bytes of its sub-format.
      if (format === FORMAT_EXTENSIBLE && size >= 40) format = view.getUint16(body + 24, true);
    } else if (tag === "data") {
      const pcm = format === FORMAT_PCM && bits === 16;
      const float = format === FORMAT_FLOAT && bits === 32;
      if ((!pcm && !float) || channelCount < 1 || sampleRate < 1) return null;
      const width = bits / 8;
      const frames = Math.floor(Math.min(size, bytes.byteLength - body) / (width * channelCount));
      const channels = Array.from({ length: channelCount }, () => new Float32Array(frames));
      for (let f = 0, p = body; f < frames; f++) {
        for (let c = 0; c < channelCount; c++, p += width) {
          channels[c]![f] = float ? view.getFloat32(p, true) : view.getInt16(p, true) / 32768;
        }
      }
      return { sampleRate, channels };
    }
    at = body + size + (size % 2);
  }
  return null;
}
