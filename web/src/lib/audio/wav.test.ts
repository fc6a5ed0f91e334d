import { Blob as NodeBlob } from "node:buffer";
import { encodeWav, readWav, writtenSamples } from "./wav.ts";

beforeEach(() => {
  vi.stubGlobal("Blob", NodeBlob);
});

/** A WAV by hand: `fmt` fields, optional chunks before the data, and the data's bytes. */
function wavBytes(
  fmt: { format: number; channels: number; rate: number; bits: number; sub?: number },
  data: number[],
  extra: ReadonlyArray<readonly [string, number]> = [],
) {
  const fmtSize = fmt.sub === undefined ? 16 : 40;
  const extraBytes = extra.reduce((n, [, size]) => n + 8 + size + (size % 2), 0);
  const out = new DataView(new ArrayBuffer(12 + 8 + fmtSize + extraBytes + 8 + data.length));
  const tag = (at: number, t: string) => [...t].forEach((c, i) => out.setUint8(at + i, c.charCodeAt(0)));
  tag(0, "RIFF");
  out.setUint32(4, out.byteLength - 8, true);
  tag(8, "WAVE");
  tag(12, "fmt ");
  out.setUint32(16, fmtSize, true);
  out.setUint16(20, fmt.format, true);
  out.setUint16(22, fmt.channels, true);
  out.setUint32(24, fmt.rate, true);
  out.setUint16(34, fmt.bits, true);
  if (fmt.sub !== undefined) out.setUint16(20 + 24, fmt.sub, true);
  let at = 20 + fmtSize;
  for (const [name, size] of extra) {
    tag(at, name);
    out.setUint32(at + 4, size, true);
    at += 8 + size + (size % 2);
  }
  tag(at, "data");
  out.setUint32(at + 4, data.length, true);
  data.forEach((b, i) => out.setUint8(at + 8 + i, b));
  return out.buffer;
}

// Little-endian 16-bit samples as bytes.
const int16 = (...values: number[]) => values.flatMap((v) => [v & 0xff, (v >> 8) & 0xff]);

describe("WAV", () => {
  it("keeps every float sample of the blocks, in order, at their rate", async () => {
    const blocks = [Float32Array.of(0.5, -0.25), Float32Array.of(), Float32Array.of(1e-7, -1)];
    const blob = encodeWav(blocks, 44100);
    expect(blob.type).toBe("audio/wav");
    expect(blob.size).toBe(44 + 4 * 4);
    const read = readWav(await blob.arrayBuffer());
    expect(read?.sampleRate).toBe(44100);
    expect(read?.channels.map((c) => [...c])).toEqual([[0.5, -0.25, Math.fround(1e-7), -1]]);
    // The same samples are handed over without reading the bytes, for that very blob only.
    expect(writtenSamples(blob)).toEqual(read);
    expect(writtenSamples(new Blob([blob], { type: "audio/wav" }))).toBeNull();
  });

  it.each([
    [
      "16-bit PCM, two channels interleaved",
      { format: 1, channels: 2, rate: 8000, bits: 16 },
      [],
      [
        [0.5, -1],
        [-0.5, 32767 / 32768],
      ],
    ],
    [
      "the extensible form of 16-bit PCM",
      { format: 0xfffe, channels: 1, rate: 8000, bits: 16, sub: 1 },
      [],
      [[0.5, -0.5, -1, 32767 / 32768]],
    ],
    [
      "an odd-sized chunk before the data",
      { format: 1, channels: 1, rate: 8000, bits: 16 },
      [["LIST", 3]],
      [[0.5, -0.5, -1, 32767 / 32768]],
    ],
  ] as const)("reads %s", (_name, fmt, extra, channels) => {
    const read = readWav(wavBytes(fmt, int16(16384, -16384, -32768, 32767), extra));
    expect(read?.sampleRate).toBe(8000);
    expect(read?.channels.map((c) => [...c])).toEqual(channels);
  });

  it.each([
    ["an Ogg recording", new TextEncoder().encode("OggS\0\0\0\0\0\0\0\0\0\0\0\0").buffer],
    ["8-bit PCM", wavBytes({ format: 1, channels: 1, rate: 8000, bits: 8 }, [1, 2, 3, 4])],
    ["24-bit PCM", wavBytes({ format: 1, channels: 1, rate: 8000, bits: 24 }, [1, 2, 3, 4, 5, 6])],
    ["a compressed format", wavBytes({ format: 0x55, channels: 1, rate: 8000, bits: 0 }, [1, 2, 3, 4])],
    ["no channels", wavBytes({ format: 1, channels: 0, rate: 8000, bits: 16 }, [1, 2])],
    ["a header cut short", wavBytes({ format: 3, channels: 1, rate: 8000, bits: 32 }, [0, 0, 0, 0]).slice(0, 30)],
  ])("leaves %s to the platform's decoder", (_name, bytes) => {
    expect(readWav(bytes)).toBeNull();
  });

  it("reads the whole frames of a data chunk cut short", () => {
    const bytes = wavBytes({ format: 1, channels: 2, rate: 8000, bits: 16 }, int16(1, 2, 3, 4));
    const cut = bytes.slice(0, bytes.byteLength - 2);
    expect(readWav(cut)?.channels.map((c) => c.length)).toEqual([1, 1]);
  });
});
