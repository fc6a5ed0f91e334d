// Helpers shared by the form generators: a point cloud is a Float32Array of
// x, y, z triples, and every random draw is a fresh uniform number in [0, 1).

export type PointCloud = Float32Array;
export type Vec3 = readonly [number, number, number];

export const GOLDEN_RATIO = (1 + Math.sqrt(5)) / 2;
export const TAU = Math.PI * 2;

export const u = (): number => Math.random();

/** v spread evenly over ±w/2. */
export const jitter = (v: number, w: number): number => v + (u() - 0.5) * w;

/**
 * Lookup tables keyed by outside words (reply tags, props) have no prototype,
 * so a word like "constructor" misses instead of finding Object's members.
 */
export function wordTable<T>(entries: Record<string, T>): Readonly<Record<string, T>> {
  return Object.freeze(Object.assign(Object.create(null) as Record<string, T>, entries));
}

export function lookup<T>(table: Readonly<Record<string, T>>, word: string): T | undefined {
  return Object.hasOwn(table, word) ? table[word] : undefined;
}

/** Scales the cloud about the origin so its largest absolute coordinate is `limit`. */
export function scaleToLimit(cloud: PointCloud, limit: number): PointCloud {
  let largest = 0;
  for (const value of cloud) largest = Math.max(largest, Math.abs(value));
  if (largest > 0) {
    const factor = limit / largest;
    for (let i = 0; i < cloud.length; i++) cloud[i]! *= factor;
  }
  return cloud;
}
