import { ANIMATIONS, ANIMATION_NAMES, animatorFor } from "./animations.ts";
import { SHAPE_GENERATORS, generateShape } from "./shapes.ts";

type Point = [number, number, number];

function points(cloud: Float32Array): Point[] {
  const out: Point[] = [];
  for (let i = 0; i < cloud.length; i += 3) out.push([cloud[i]!, cloud[i + 1]!, cloud[i + 2]!]);
  return out;
}

const radius = ([x, y, z]: Point) => Math.hypot(x, y, z);
const largestAbs = (ps: Point[]) => Math.max(...ps.flatMap((p) => p.map(Math.abs)));
const range = (ps: Point[], axis: 0 | 1 | 2) => {
  const values = ps.map((p) => p[axis]);
  return [Math.min(...values), Math.max(...values)];
};

describe("built-in shapes", () => {
  it.each(Object.keys(SHAPE_GENERATORS))("%s fills exactly count finite points", (name) => {
    for (const count of [100, 4000]) {
      const cloud = generateShape(name, count);
      expect(cloud).toBeInstanceOf(Float32Array);
      expect(cloud.length).toBe(count * 3);
      expect(cloud.every(Number.isFinite)).toBe(true);
    }
  });

  it.each(["data-viz", "unknown", "constructor", "toString", "__proto__", ""])("%j gives the sphere", (name) => {
    const ps = points(generateShape(name, 4000));
    expect(ps).toHaveLength(4000);
    // The points are stored as 32-bit floats, so the bound carries their rounding.
    for (const p of ps) expect(Math.abs(radius(p) - 2)).toBeLessThanOrEqual(0.04 + 1e-6);
  });

  // Geometric facts a wrong formula would break.
  const facts: [string, (ps: Point[]) => void][] = [
    ["hemisphere", (ps) => ps.forEach((p) => expect(p[1]).toBeGreaterThanOrEqual(-1e-6))],
    [
      "cube",
      (ps) => ps.forEach((p) => expect(Math.abs(Math.max(...p.map(Math.abs)) - 1.8)).toBeLessThanOrEqual(0.03 + 1e-6)),
    ],
    ["torus", (ps) => expect(range(ps, 2)[1]).toBeLessThan(0.59)],
    ["ring", (ps) => ps.forEach((p) => expect(Math.hypot(p[0], p[1])).toBeGreaterThanOrEqual(1.96 - 1e-6))],
    [
      "cylinder",
      (ps) => {
        // 15 % of the points on each cap, after the side
        const caps = ps.slice(-2 * 600);
        expect(caps.slice(0, 600).every((p) => Math.abs(p[1] - 1.8) <= 0.025 + 1e-6)).toBe(true);
        expect(caps.slice(600).every((p) => Math.abs(p[1] + 1.8) <= 0.025 + 1e-6)).toBe(true);
      },
    ],
    ["cone", (ps) => ps.slice(-800).forEach((p) => expect(Math.abs(p[1] + 1.9)).toBeLessThanOrEqual(0.02 + 1e-6))],
    [
      "octahedron",
      (ps) =>
        ps.forEach((p) =>
          expect(Math.abs(Math.abs(p[0]) + Math.abs(p[1]) + Math.abs(p[2]) - 2)).toBeLessThanOrEqual(0.09 + 1e-6),
        ),
    ],
    ["icosahedron", (ps) => ps.forEach((p) => expect(Math.abs(radius(p) - 1.8)).toBeLessThan(0.27))],
    [
      "dna",
      (ps) => {
        const [low, high] = range(ps, 1);
        expect(low).toBeLessThan(-5.4);
        expect(high).toBeGreaterThan(5.4);
      },
    ],
    [
      "helix",
      (ps) => {
        const [low, high] = range(ps, 1);
        expect(Math.abs(low + high)).toBeLessThan(0.1); // centred on y = 0
        expect(high - low).toBeCloseTo(5 * 0.55, 0);
      },
    ],
    ["shell", (ps) => expect(largestAbs(ps)).toBeCloseTo(1.8, 5)],
    ["mobius", (ps) => expect(largestAbs(ps)).toBeCloseTo(1.9, 5)],
    ["torus_knot", (ps) => expect(largestAbs(ps)).toBeCloseTo(1.9, 5)],
    [
      "diamond",
      (ps) => {
        const [low, high] = range(ps, 1);
        expect(high).toBeLessThanOrEqual(1.2 + 0.025 + 1e-6);
        expect(low).toBeGreaterThanOrEqual(-2.2 - 0.025 - 1e-6);
      },
    ],
    [
      "grid",
      (ps) => {
        // k = round(∛4000) = 16 planes per axis between −1.7 and 1.7
        const planes = new Set(ps.map((p) => Math.round((p[0] / 3.4 + 0.5) * 15)));
        expect(planes.size).toBe(16);
        ps.forEach((p) => expect(largestAbs([p])).toBeLessThanOrEqual(1.7 + 0.02 + 1e-6));
      },
    ],
    ["plane", (ps) => ps.forEach((p) => expect(Math.abs(p[1])).toBeLessThanOrEqual(0.015 + 1e-6))],
    [
      "spring",
      (ps) => {
        const [low, high] = range(ps, 1);
        expect(low).toBeGreaterThan(-1.5 - 0.4);
        expect(high).toBeLessThan(1.5 + 0.4);
      },
    ],
  ];
  it.each(facts)("%s keeps its geometry", (name, check) => {
    check(points(generateShape(name, 4000)));
  });

  it("aliases draw the same construction as their shape", () => {
    expect(SHAPE_GENERATORS.box).toBe(SHAPE_GENERATORS.cube);
    expect(SHAPE_GENERATORS.lattice).toBe(SHAPE_GENERATORS.grid);
    expect(SHAPE_GENERATORS.trefoil).toBe(SHAPE_GENERATORS.torus_knot);
  });
});

describe("animations", () => {
  it("are named by the nine animation names", () => {
    expect([...ANIMATION_NAMES].sort()).toEqual([
      "fluid",
      "orbit",
      "pulse",
      "spiral",
      "tornado",
      "tornado_sphere",
      "vortex",
      "wave",
      "wave_dance",
    ]);
  });

  it.each([...ANIMATION_NAMES])("%s overwrites every point in place with finite values", (name) => {
    const count = 999; // not a multiple of the rings or the grid side
    const cloud = new Float32Array(count * 3).fill(Number.NaN);
    for (const t of [0, 1.7, 600]) {
      ANIMATIONS[name]!(t, cloud, count);
      expect(cloud.every(Number.isFinite)).toBe(true);
    }
  });

  it("moves with time, and wave_dance moves as wave", () => {
    const at = (name: string, t: number) => {
      const cloud = new Float32Array(300);
      ANIMATIONS[name]!(t, cloud, 100);
      return cloud;
    };
    for (const name of ANIMATION_NAMES) expect(at(name, 0.5)).not.toEqual(at(name, 1.5));
    expect(at("wave_dance", 2)).toEqual(at("wave", 2));
  });

  it.each([
    ["tornado", true],
    ["wave dance", false],
    ["constructor", false],
    [undefined, false],
  ] as const)("animatorFor(%j) is found: %s", (name, found) => {
    expect(animatorFor(name) !== undefined).toBe(found);
  });
});
