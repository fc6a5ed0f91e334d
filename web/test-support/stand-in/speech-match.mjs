// Which of a few known sentences an upload of 16 kHz float samples holds. Each sentence is found
// at its best offset by the normalised cross-correlation of the samples (with an FFT), then
// followed through the upload 200 ms at a time, since a capture path that falls behind inserts a
// few render quanta of silence and one that catches up drops some: later parts of the sentence
// sit a little later or earlier than its start. Along that path the two are compared as log-band
// spectrograms, which the path's filtering and gain changes leave alike while any other sentence
// scores near zero. The transcription stand-in answers by it, so a recording of the wrong audio
// is heard as such.

/** In-place radix-2 FFT of (re, im); `invert` gives the inverse without the 1/n scale. */
function fft(re, im, invert) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const angle = ((invert ? 2 : -2) * Math.PI) / len;
    const wr = Math.cos(angle);
    const wi = Math.sin(angle);
    for (let i = 0; i < n; i += len) {
      let cr = 1;
      let ci = 0;
      for (let k = 0; k < len / 2; k++) {
        const a = i + k;
        const b = a + len / 2;
        const xr = re[b] * cr - im[b] * ci;
        const xi = re[b] * ci + im[b] * cr;
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
        const next = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = next;
      }
    }
  }
}

/**
 * The best match of `sentence` inside `upload` (both Float32Array at one rate): its score (the
 * normalised cross-correlation, 1 for the same samples at any gain) and where the sentence's
 * first sample lies in the upload (negative when the upload starts after it: a cut start).
 * Offsets down to -`lead` samples are tried, the missing part counting as silence.
 */
export function matchSentence(upload, sentence, lead) {
  const padded = new Float64Array(lead + upload.length);
  padded.set(upload, lead);
  let n = 1;
  while (n < padded.length + sentence.length) n <<= 1;
  const ar = new Float64Array(n);
  const ai = new Float64Array(n);
  const br = new Float64Array(n);
  const bi = new Float64Array(n);
  ar.set(padded);
  br.set(sentence);
  fft(ar, ai, false);
  fft(br, bi, false);
  // The upload's spectrum times the sentence's conjugate: their correlation at every offset.
  for (let k = 0; k < n; k++) {
    const r = ar[k] * br[k] + ai[k] * bi[k];
    const i = ai[k] * br[k] - ar[k] * bi[k];
    ar[k] = r;
    ai[k] = i;
  }
  fft(ar, ai, true);
  let sentenceEnergy = 0;
  for (const v of sentence) sentenceEnergy += v * v;
  // The upload's energy under the sentence at each offset, from running sums.
  const sums = new Float64Array(padded.length + 1);
  for (let i = 0; i < padded.length; i++) sums[i + 1] = sums[i] + padded[i] * padded[i];
  let best = { score: -1, start: 0 };
  const last = padded.length - Math.min(sentence.length, padded.length);
  for (let offset = 0; offset <= last; offset++) {
    const end = Math.min(offset + sentence.length, padded.length);
    const energy = sums[end] - sums[offset];
    // Where the upload is all but silent, rounding makes the quotient blow up: no match there.
    if (energy <= sentenceEnergy * 1e-6) continue;
    const score = ar[offset] / n / Math.sqrt(energy * sentenceEnergy);
    if (score > best.score) best = { score, start: offset - lead };
  }
  return best;
}

const FRAME = 512;
const HOP = 256;
const BANDS = 24;

/** Energies of `BANDS` bands from 100 Hz up, of Hann-windowed frames of `x` from `from` for `length` samples. */
function spectrogram(x, from, length, rate) {
  const edges = Array.from({ length: BANDS + 1 }, (_, b) => Math.round(((100 * 75 ** (b / BANDS)) / rate) * FRAME));
  const out = [];
  const re = new Float64Array(FRAME);
  const im = new Float64Array(FRAME);
  for (let t = from; t + FRAME <= from + length; t += HOP) {
    for (let n = 0; n < FRAME; n++) {
      const v = t + n >= 0 && t + n < x.length ? x[t + n] : 0;
      re[n] = v * (0.5 - 0.5 * Math.cos((2 * Math.PI * n) / (FRAME - 1)));
      im[n] = 0;
    }
    fft(re, im, false);
    for (let b = 0; b < BANDS; b++) {
      let e = 0;
      for (let k = edges[b]; k < Math.max(edges[b + 1], edges[b] + 1); k++) e += re[k] * re[k] + im[k] * im[k];
      out.push(e);
    }
  }
  return out;
}

// Band energies in decibels, none below 40 dB under their mean (where either side is silent, a
// pause or a few inserted quanta, the floor keeps rounding from outweighing the speech), less each
// band's mean over time: the long-term shape every voice shares, and a path's filter, drop out.
function levels(energies) {
  const mean = energies.reduce((sum, e) => sum + e, 0) / Math.max(1, energies.length);
  const floor = mean * 1e-4 + 1e-20;
  const db = energies.map((e) => 10 * Math.log10(Math.max(e, floor)));
  const frames = db.length / BANDS;
  for (let b = 0; b < BANDS; b++) {
    let sum = 0;
    for (let f = 0; f < frames; f++) sum += db[f * BANDS + b];
    for (let f = 0; f < frames; f++) db[f * BANDS + b] -= sum / frames;
  }
  return db;
}

function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  let ma = 0;
  let mb = 0;
  for (let i = 0; i < n; i++) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  let xy = 0;
  let xx = 0;
  let yy = 0;
  for (let i = 0; i < n; i++) {
    xy += (a[i] - ma) * (b[i] - mb);
    xx += (a[i] - ma) ** 2;
    yy += (b[i] - mb) ** 2;
  }
  return xx > 0 && yy > 0 ? xy / Math.sqrt(xx * yy) : 0;
}

const SEGMENT = 3200;
// How far a segment may sit from where the one before it put the sentence; the first from the
// best single offset, which a long run of inserted quanta pulls late.
const SLIP = 480;
const FIRST_SLIP = 2400;

/** The normalised correlation of `a` from `at` with `b` from `from`, over `length` samples (0 where either is silent). */
function correlationAt(a, at, b, from, length) {
  let xy = 0;
  let xx = 0;
  let yy = 0;
  for (let k = 0; k < length; k++) {
    const u = at + k >= 0 && at + k < a.length ? a[at + k] : 0;
    const v = b[from + k];
    xy += u * v;
    xx += u * u;
    yy += v * v;
  }
  return xx > yy * 1e-6 && yy > 0 ? xy / Math.sqrt(xx * yy) : 0;
}

/**
 * Where each `SEGMENT` of `sentence` lies in `upload`, starting from `start`: one upload offset per
 * segment, each within `SLIP` of the one before (a segment that matches nothing keeps it).
 */
function followSentence(upload, sentence, start) {
  const count = Math.max(1, Math.floor(sentence.length / SEGMENT));
  const segments = [];
  let shift = 0;
  for (let k = 0; k < count; k++) {
    const from = k * SEGMENT;
    const length = k === count - 1 ? sentence.length - from : SEGMENT;
    // Every other offset, then the best one's neighbours.
    let best = { score: 0, shift };
    const tryShift = (s) => {
      const score = correlationAt(upload, start + from + s, sentence, from, length);
      if (score > best.score) best = { score, shift: s };
    };
    const slip = k === 0 ? FIRST_SLIP : SLIP;
    for (let s = shift - slip; s <= shift + slip; s += 2) tryShift(s);
    const top = best.shift;
    tryShift(top - 1);
    tryShift(top + 1);
    shift = best.shift;
    segments.push({ from, length, at: start + from + shift });
  }
  return segments;
}

/**
 * Scores an upload against every sentence ({text, samples}): `score` compares the spectrograms
 * along the sentence's path through the upload, `sampleScore` is the samples' own correlation at
 * the best single offset, `startMs` where the sentence's first sample lies in the upload
 * (negative: the upload starts after it).
 */
export function recogniseUpload(upload, sentences, rate = 16000) {
  const lead = Math.round(rate / 2);
  return sentences.map(({ text, samples }) => {
    const { score: sampleScore, start } = matchSentence(upload, samples, lead);
    const segments = followSentence(upload, samples, start);
    const heard = segments.flatMap(({ at, length }) => spectrogram(upload, at, length, rate));
    const own = segments.flatMap(({ from, length }) => spectrogram(samples, from, length, rate));
    const score = correlation(levels(heard), levels(own));
    return { text, score, sampleScore, startMs: (segments[0].at / rate) * 1000 };
  });
}
