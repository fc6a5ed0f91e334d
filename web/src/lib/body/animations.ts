// Procedural motions: each animator overwrites all `count` points of the
// body's own array for the time t (seconds), in place, once per frame.
import { GOLDEN_RATIO, TAU, lookup, wordTable, type PointCloud } from "./cloud.ts";

export type Animator = (t: number, cloud: PointCloud, count: number) => void;

function put(cloud: PointCloud, i: number, x: number, y: number, z: number): void {
  cloud[i * 3] = x;
  cloud[i * 3 + 1] = y;
  cloud[i * 3 + 2] = z;
}

/** Radius r at polar angle `polar` (from +z) and azimuth `azimuth`. */
function putPolar(cloud: PointCloud, i: number, r: number, polar: number, azimuth: number): void {
  const ring = r * Math.sin(polar);
  put(cloud, i, ring * Math.cos(azimuth), ring * Math.sin(azimuth), r * Math.cos(polar));
}

const tornado: Animator = (t, cloud, count) => {
  for (let i = 0; i < count; i++) {
    const l = i / count;
    const d = 0.04 + 1.9 * l * l;
    const speed = Math.min(3.5 / (d + 0.08), 9);
    const angle = 0.38 * speed * t + l * TAU * 14;
    put(cloud, i, d * Math.cos(angle), -1.75 + 3.5 * l, d * Math.sin(angle));
  }
};

const tornadoSphere: Animator = (t, cloud, count) => {
  const shellCount = Math.floor(count * 0.28);
  const funnelCount = count - shellCount;
  for (let i = 0; i < shellCount; i++) {
    const p = i / shellCount;
    const polar = Math.acos(Math.min(1, Math.max(-1, 1 - 2 * p)));
    putPolar(cloud, i, 2 + 0.06 * Math.sin(137.5 * p + 0.3 * t), polar, p * TAU * 17);
  }
  for (let j = 0; j < funnelCount; j++) {
    const e = j / funnelCount;
    const d = 0.04 + 1.45 * e * e;
    const speed = Math.min(3.2 / (d + 0.08), 8);
    const angle = 0.42 * speed * t + e * TAU * 12;
    put(cloud, shellCount + j, d * Math.cos(angle), -1.55 + 3.1 * e, d * Math.sin(angle));
  }
};

const vortex: Animator = (t, cloud, count) => {
  for (let i = 0; i < count; i++) {
    const l = i / count;
    const c = 0.08 + 1.95 * l;
    const angle = ((i % 3) / 3) * TAU + l * TAU * 5 + (t * 1.1) / (c + 0.12);
    const height = 0.18 * Math.sin(2.5 * c - 0.8 * t) * Math.max(0, 1 - l);
    put(cloud, i, c * Math.cos(angle), height, c * Math.sin(angle));
  }
};

const orbit: Animator = (t, cloud, count) => {
  const ringSize = Math.floor(count / 6);
  for (let i = 0; i < count; i++) {
    const k = Math.min(Math.floor(i / ringSize), 5);
    const d = (i % ringSize) / ringSize;
    const r = 0.45 + 0.32 * k;
    const tilt = (k / 5 - 0.5) * 0.85 * Math.PI;
    const angle = TAU * d + (0.28 + 0.18 * (6 - k)) * t;
    const along = r * Math.sin(angle);
    put(cloud, i, r * Math.cos(angle), along * Math.cos(tilt), along * Math.sin(tilt));
  }
};

const wave: Animator = (t, cloud, count) => {
  const k = Math.ceil(Math.sqrt(count));
  for (let i = 0; i < count; i++) {
    const x = ((i % k) / (k - 1) - 0.5) * 4;
    const z = (Math.floor(i / k) / (k - 1) - 0.5) * 4;
    const y = 1.1 * Math.sin(1.6 * x + 2.2 * t) * Math.cos(1.4 * z + 1.7 * t) + 0.35 * Math.sin(0.9 * x - 1.3 * t);
    put(cloud, i, x, y, z);
  }
};

const pulse: Animator = (t, cloud, count) => {
  const beat = 0.5 * Math.sin(0.9 * t) + 0.5;
  const r = 2 * (1.35 + 0.12 * beat * beat);
  for (let i = 0; i < count; i++) {
    putPolar(cloud, i, r, Math.acos(1 - 2 * (i / count)), (TAU * i) / GOLDEN_RATIO);
  }
};

const spiral: Animator = (t, cloud, count) => {
  for (let i = 0; i < count; i++) {
    const e = (i / count + 0.12 * t) % 1;
    const r = 0.3 + 1.6 * Math.sin(Math.PI * e);
    const angle = e * TAU * 6 + 1.2 * t;
    put(cloud, i, r * Math.cos(angle), -2 + 4 * e, r * Math.sin(angle));
  }
};

const fluid: Animator = (t, cloud, count) => {
  for (let i = 0; i < count; i++) {
    const l = i / count;
    const r = 1.8 + 0.55 * Math.sin(13.7 * l + 0.9 * t) + 0.35 * Math.cos(7.3 * l + 0.6 * t);
    putPolar(cloud, i, r, Math.acos(1 - 2 * l), l * TAU * 17);
  }
};

export const ANIMATIONS: Readonly<Record<string, Animator>> = wordTable({
  tornado,
  tornado_sphere: tornadoSphere,
  vortex,
  orbit,
  wave,
  wave_dance: wave,
  pulse,
  spiral,
  fluid,
});

export const ANIMATION_NAMES: ReadonlySet<string> = new Set(Object.keys(ANIMATIONS));

/** The animator of a name; none for an unknown name or none. */
export function animatorFor(name: string | undefined): Animator | undefined {
  return name === undefined ? undefined : lookup(ANIMATIONS, name);
}
