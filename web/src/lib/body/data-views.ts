// Data views: a small chart (bars, rays, a wave, a scatter, a progress arc)
// drawn with the body's particles. Deterministic, so a view looks the same
// every time it is shown.
import { TAU, type PointCloud } from "./cloud.ts";

export interface OrbSpec {
  kind: "bars" | "radial" | "wave" | "scatter" | "progress";
  values?: number[];
  points?: [number, number, number][];
  fraction?: number;
}

const INVERSE_GOLDEN = 0.6180339887498949;
const DEFAULT_VIEW_COUNT = 4000;

/** Deterministic spread in [−0.5, 0.5) for particle i on channel k. */
export function quasiJitter(i: number, k: number): number {
  const v = (i + 1) * INVERSE_GOLDEN + k * 0.7548776662;
  return v - Math.floor(v) - 0.5;
}

export function fibonacciSphere(n: number): PointCloud {
  const cloud = new Float32Array(n * 3);
  for (let i = 0; i < n; i++) {
    const polar = Math.acos(1 - (2 * (i + 0.5)) / n);
    const azimuth = TAU * INVERSE_GOLDEN * i;
    cloud[i * 3] = 2 * Math.sin(polar) * Math.cos(azimuth);
    cloud[i * 3 + 1] = 2 * Math.sin(polar) * Math.sin(azimuth);
    cloud[i * 3 + 2] = 2 * Math.cos(polar);
  }
  return cloud;
}

const finite = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** Values scaled to [0, 1] by the largest; anything but a finite positive number counts as 0. */
function normalise(values: readonly unknown[]): number[] {
  const clean = values.map((v) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0));
  const largest = clean.reduce((a, b) => Math.max(a, b), 0);
  return clean.map((v) => (largest > 0 ? v / largest : 0));
}

function put(cloud: PointCloud, i: number, x: number, y: number, z: number): void {
  cloud[i * 3] = x;
  cloud[i * 3 + 1] = y;
  cloud[i * 3 + 2] = z;
}

/** Fills `per` points for each of `groups` items in order, then the rest. */
function grouped(
  n: number,
  groups: number,
  point: (i: number, group: number, j: number, per: number) => void,
  rest: (i: number) => void,
): void {
  const per = Math.max(1, Math.floor(n / groups));
  let i = 0;
  for (let group = 0; group < groups && i < n; group++)
    for (let j = 0; j < per && i < n; j++, i++) point(i, group, j, per);
  for (; i < n; i++) rest(i);
}

const along = (j: number, per: number) => (per === 1 ? 0 : j / (per - 1));

function bars(cloud: PointCloud, n: number, values: readonly unknown[]): void {
  const norm = normalise(values);
  const s = norm.length;
  grouped(
    n,
    s,
    (i, b, j, per) => {
      const x = s === 1 ? 0 : -1.6 + (3.2 * b) / (s - 1);
      const height = 0.06 + 3.2 * norm[b]!;
      put(cloud, i, x + 0.28 * quasiJitter(i, 1), height * along(j, per), 0.28 * quasiJitter(i, 2));
    },
    (i) => put(cloud, i, 0.28 * quasiJitter(i, 1), 0, 0.28 * quasiJitter(i, 2)),
  );
}

function radial(cloud: PointCloud, n: number, values: readonly unknown[]): void {
  const norm = normalise(values);
  const s = norm.length;
  grouped(
    n,
    s,
    (i, b, j, per) => {
      const angle = (TAU * b) / s;
      const outer = 0.6 + 1.8 * norm[b]!;
      const z = along(j, per);
      const radius = 0.6 * (1 - z) + outer * z;
      put(cloud, i, Math.cos(angle) * radius, Math.sin(angle) * radius, 0.18 * quasiJitter(i, 3));
    },
    (i) => put(cloud, i, 0, 0, 0.18 * quasiJitter(i, 3)),
  );
}

function wave(cloud: PointCloud, n: number, values: readonly unknown[]): void {
  const norm = normalise(values);
  const last = norm.length - 1;
  for (let i = 0; i < n; i++) {
    const p = n === 1 ? 0 : i / (n - 1);
    const at = p * last;
    const low = Math.floor(at);
    const high = Math.min(low + 1, last);
    const k = norm[low]! + (norm[high]! - norm[low]!) * (at - low);
    put(cloud, i, -2 + 4 * p, (k - 0.5) * 3 + 0.12 * quasiJitter(i, 4), 0.5 * quasiJitter(i, 5));
  }
}

function scatter(cloud: PointCloud, n: number, points: readonly unknown[]): void {
  grouped(
    n,
    points.length,
    (i, b) => {
      const point = points[b] as ArrayLike<unknown>;
      put(
        cloud,
        i,
        finite(point[0]) + 0.22 * quasiJitter(i, 6),
        finite(point[1]) + 0.22 * quasiJitter(i, 7),
        finite(point[2]) + 0.22 * quasiJitter(i, 8),
      );
    },
    (i) => put(cloud, i, quasiJitter(i, 6), quasiJitter(i, 7), quasiJitter(i, 8)),
  );
}

/** An arc from the bottom, counter-clockwise; points beyond its length sit at its start. */
function progress(cloud: PointCloud, n: number, fraction: unknown): void {
  const f = Math.min(1, Math.max(0, finite(fraction)));
  const length = Math.max(1, Math.round(n * Math.max(f, 0.001)));
  for (let i = 0; i < n; i++) {
    const angle = -Math.PI / 2 + f * TAU * (i < length ? i / length : 0);
    const radius = 2 + 0.06 * quasiJitter(i, 9);
    put(cloud, i, Math.cos(angle) * radius, Math.sin(angle) * radius, 0.06 * quasiJitter(i, 10));
  }
}

const nonEmpty = (list: unknown): list is unknown[] => Array.isArray(list) && list.length > 0;

/** The view of a view as max(64, ⌊count⌋) points; any view it cannot draw gives the Fibonacci sphere. */
export function buildDataVizPositions(view: unknown, count = DEFAULT_VIEW_COUNT): PointCloud {
  const n = Number.isFinite(count) ? Math.max(64, Math.floor(count)) : 64;
  if (typeof view !== "object" || view === null) return fibonacciSphere(n);
  const { kind, values, points, fraction } = view as Record<string, unknown>;
  const cloud = new Float32Array(n * 3);
  try {
    if (kind === "bars" && nonEmpty(values)) bars(cloud, n, values);
    else if (kind === "radial" && nonEmpty(values)) radial(cloud, n, values);
    else if (kind === "wave" && nonEmpty(values)) wave(cloud, n, values);
    else if (kind === "scatter" && nonEmpty(points)) scatter(cloud, n, points);
    else if (kind === "progress") progress(cloud, n, fraction);
    else return fibonacciSphere(n);
  } catch {
    return fibonacciSphere(n);
  }
  return cloud;
}
