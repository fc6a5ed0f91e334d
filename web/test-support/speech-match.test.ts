import { matchSentence, recogniseUpload } from "./stand-in/speech-match.mjs";

// Deterministic noise: a "sentence" no other resembles.
function noise(length: number, seed: number): Float32Array {
  const out = new Float32Array(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    out[i] = x / 2147483648 - 0.5;
  }
  return out;
}

function placed(length: number, sentence: Float32Array, at: number, gain = 1): Float32Array {
  const out = new Float32Array(length);
  for (let i = 0; i < sentence.length; i++) if (at + i >= 0 && at + i < length) out[at + i] = sentence[i]! * gain;
  return out;
}

describe("recognising an upload by its samples", () => {
  const a = noise(4000, 1);
  const b = noise(4000, 2);

  it.each([
    ["whole, later in the upload, quieter", placed(9000, a, 1500, 0.3), 1500],
    ["at the very start", placed(6000, a, 0), 0],
    ["its first 800 samples cut off", placed(6000, a, -800), -800],
  ])("finds the sentence %s, and where it starts", (_name, upload, start) => {
    const match = matchSentence(upload, a, 2000);
    expect(match.start).toBe(start);
    expect(match.score).toBeGreaterThan(start < 0 ? 0.85 : 0.999);
    expect(matchSentence(upload, b, 2000).score).toBeLessThan(0.1);
  });

  it("scores a sentence through a filter and a changing gain above any other sentence", () => {
    // A sentence of its own kind: a few tones whose pitch steps, unlike the other's.
    const tones = (seed: number) =>
      Float32Array.from({ length: 8000 }, (_, i) =>
        Math.sin((2 * Math.PI * (300 + 150 * ((Math.floor(i / 800) * seed) % 7)) * i) / 16000),
      );
    const a = tones(3);
    const b = tones(5);
    // Smoothed (a low-pass), louder towards its end, and 46 samples dropped in the middle.
    const heard = new Float32Array(9000);
    let last = 0;
    for (let i = 0, j = 500; i < a.length; i++) {
      if (i === 4000) i += 46;
      last = 0.6 * last + 0.4 * a[i]!;
      heard[j++] = last * (0.3 + i / 8000);
    }
    const [own, other] = recogniseUpload(heard, [
      { text: "a", samples: a },
      { text: "b", samples: b },
    ]);
    expect(own!.score).toBeGreaterThan(0.9);
    expect(other!.score).toBeLessThan(0.5);
  });

  it("follows a sentence through quanta of silence a late capture inserted and a few it dropped", () => {
    // Syllables: short tones of changing pitch with pauses between, as speech has.
    const syllables = (seed: number) => {
      const out: number[] = [];
      let x = seed;
      for (let s = 0; s < 40; s++) {
        x = (x * 1103515245 + 12345) % 2147483648;
        const pitch = 200 + (x % 9) * 90;
        for (let i = 0; i < 1200; i++) out.push(Math.sin((2 * Math.PI * pitch * i) / 16000) * Math.exp(-i / 600));
        for (let i = 0; i < 200 + (x % 5) * 100; i++) out.push(0);
      }
      return Float32Array.from(out);
    };
    const a = syllables(3);
    const b = syllables(11);
    // Every 4,000 samples one to five quanta (46 samples at 16 kHz) of silence, and twice one dropped.
    const heard: number[] = new Array<number>(800).fill(0);
    for (let i = 0; i < a.length; i++) {
      if (i > 0 && i % 4000 === 0) {
        if (i % 20000 === 0) i += 46;
        else heard.push(...new Array<number>(46 * (1 + ((i / 4000) % 5))).fill(0));
      }
      heard.push(a[i]! * (0.4 + i / a.length));
    }
    const [own, other] = recogniseUpload(Float32Array.from(heard), [
      { text: "a", samples: a },
      { text: "b", samples: b },
    ]);
    expect(own!.score).toBeGreaterThan(0.8);
    expect(own!.startMs).toBe(50);
    expect(other!.score).toBeLessThan(0.5);
  });

  it("scores each known sentence, offsets in milliseconds", () => {
    const scores = recogniseUpload(placed(16000, b, 3200), [
      { text: "a", samples: a },
      { text: "b", samples: b },
    ]);
    expect(scores.map((s) => s.text)).toEqual(["a", "b"]);
    expect(scores[0]!.sampleScore).toBeLessThan(0.1);
    expect(scores[1]!.sampleScore).toBeGreaterThan(0.999);
    // Where it stands, its spectrogram is its own.
    expect(scores[1]!.score).toBeGreaterThan(0.999);
    expect(scores[1]!.startMs).toBe(200);
  });
});
