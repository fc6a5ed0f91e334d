import { buildDataVizPositions, fibonacciSphere, quasiJitter } from "./data-views.ts";

type Point = [number, number, number];
const points = (cloud: Float32Array): Point[] =>
  Array.from({ length: cloud.length / 3 }, (_, i) => [cloud[i * 3]!, cloud[i * 3 + 1]!, cloud[i * 3 + 2]!]);

describe("quasiJitter and the Fibonacci sphere", () => {
  it("spreads deterministically over [−0.5, 0.5)", () => {
    const values = Array.from({ length: 5000 }, (_, i) => quasiJitter(i, 1 + (i % 10)));
    expect(Math.min(...values)).toBeGreaterThanOrEqual(-0.5);
    expect(Math.max(...values)).toBeLessThan(0.5);
    expect(quasiJitter(0, 1)).toBeCloseTo(((0.6180339887498949 + 0.7548776662) % 1) - 0.5, 12);
    expect(quasiJitter(41, 7)).toBe(quasiJitter(41, 7));
  });

  it("puts n points at radius 2, from the +z pole to the −z pole", () => {
    const ps = points(fibonacciSphere(500));
    expect(ps).toHaveLength(500);
    for (const p of ps) expect(Math.hypot(...p)).toBeCloseTo(2, 5);
    expect(ps[0]![2]).toBeGreaterThan(1.99);
    expect(ps[499]![2]).toBeLessThan(-1.99);
  });
});

describe("buildDataVizPositions", () => {
  it.each([
    ["null", null, 4000],
    ["a text", "bars", 4000],
    ["bars without values", { kind: "bars", values: [] }, 4000],
    ["radial with values not a list", { kind: "radial", values: 3 }, 4000],
    ["wave without values", { kind: "wave" }, 4000],
    ["scatter without points", { kind: "scatter", points: [] }, 4000],
    ["scatter with a null point", { kind: "scatter", points: [null] }, 4000],
    ["an unknown kind", { kind: "pie", values: [1, 2] }, 4000],
  ])("%s gives the Fibonacci sphere", (_, view, n) => {
    expect(buildDataVizPositions(view)).toEqual(fibonacciSphere(n));
  });

  it.each([
    [10, 64],
    [64.9, 64],
    [4000.7, 4000],
    [Number.NaN, 64],
  ])("a count of %d gives %d points", (count, n) => {
    expect(buildDataVizPositions({ kind: "progress", fraction: 0.3 }, count)).toHaveLength(n * 3);
  });

  it('bars [2, 0, −1, "x"]: four bars, only the first tall, all standing on y = 0', () => {
    const ps = points(buildDataVizPositions({ kind: "bars", values: [2, 0, -1, "x"] }));
    const per = 1000;
    const bars = [0, 1, 2, 3].map((b) => ps.slice(b * per, (b + 1) * per));
    const heights = bars.map((bar) => Math.max(...bar.map((p) => p[1])));
    expect(heights[0]).toBeCloseTo(3.26, 5);
    for (const h of heights.slice(1)) expect(h).toBeCloseTo(0.06, 5);
    bars.forEach((bar, b) => {
      expect(Math.min(...bar.map((p) => p[1]))).toBe(0);
      // centred on x = −1.6 … 1.6, left to right in value order
      const meanX = bar.reduce((sum, p) => sum + p[0], 0) / per;
      expect(meanX).toBeCloseTo(-1.6 + (3.2 * b) / 3, 1);
    });
  });

  it("bars leave the points after the last bar on the floor at the centre", () => {
    const ps = points(buildDataVizPositions({ kind: "bars", values: [1, 2, 3] }, 100));
    // per = 33, so point 99 is the one left over
    expect(ps[99]![1]).toBe(0);
    expect(Math.abs(ps[99]![0])).toBeLessThanOrEqual(0.14);
  });

  it("radial rays reach 0.6 + 1.8 × the normalised value", () => {
    const ps = points(buildDataVizPositions({ kind: "radial", values: [1, 4] }, 200));
    const reach = (from: number) => Math.max(...ps.slice(from, from + 100).map((p) => Math.hypot(p[0], p[1])));
    expect(reach(0)).toBeCloseTo(0.6 + 1.8 * 0.25, 5);
    expect(reach(100)).toBeCloseTo(2.4, 5);
    expect(ps[150]![0]).toBeLessThan(0); // the second ray points along −x
  });

  it("a wave of one value is a flat line at y = 1.5", () => {
    const ps = points(buildDataVizPositions({ kind: "wave", values: [7] }));
    for (const p of ps) expect(Math.abs(p[1] - 1.5)).toBeLessThanOrEqual(0.06);
    expect(ps[0]![0]).toBe(-2);
    expect(ps.at(-1)![0]).toBe(2);
  });

  it("a wave interpolates between the values from left to right", () => {
    const ps = points(buildDataVizPositions({ kind: "wave", values: [0, 2, 1] }, 1001));
    const yAt = (i: number) => ps[i]![1] - 0.12 * quasiJitter(i, 4);
    expect(yAt(0)).toBeCloseTo(-1.5, 5);
    expect(yAt(250)).toBeCloseTo(0, 5); // halfway up to the peak
    expect(yAt(500)).toBeCloseTo(1.5, 5);
    expect(yAt(1000)).toBeCloseTo(0, 5);
  });

  it("scatter centres a group on each point; a missing coordinate counts as 0", () => {
    const ps = points(buildDataVizPositions({ kind: "scatter", points: [[1, 2, 3], [-1]] }, 100));
    const mean = (group: Point[]) => [0, 1, 2].map((a) => group.reduce((s, p) => s + p[a as 0]!, 0) / group.length);
    mean(ps.slice(0, 50)).forEach((v, a) => expect(v).toBeCloseTo([1, 2, 3][a]!, 1));
    mean(ps.slice(50)).forEach((v, a) => expect(v).toBeCloseTo([-1, 0, 0][a]!, 1));
  });

  describe("progress", () => {
    const angleOf = (p: Point) => Math.atan2(p[1], p[0]);

    it("0.5: half the points on the arc from the bottom through the right to the top, the rest at its start", () => {
      const ps = points(buildDataVizPositions({ kind: "progress", fraction: 0.5 }));
      const arc = ps.slice(0, 2000);
      const start = ps.slice(2000);
      for (const p of start) expect(angleOf(p)).toBeCloseTo(-Math.PI / 2, 5);
      for (const p of arc) expect(p[0]).toBeGreaterThanOrEqual(-1e-6);
      expect(angleOf(arc[1000]!)).toBeCloseTo(0, 5); // the right side halfway
      expect(angleOf(arc[1999]!)).toBeCloseTo(Math.PI / 2, 2);
    });

    it.each([
      ["2 counts as 1", { fraction: 2 }, { fraction: 1 }],
      ["absent counts as 0", {}, { fraction: 0 }],
      ["not a number counts as 0", { fraction: "half" }, { fraction: 0 }],
    ])("a fraction of %s", (_, given, same) => {
      expect(buildDataVizPositions({ kind: "progress", ...given })).toEqual(
        buildDataVizPositions({ kind: "progress", ...same }),
      );
    });

    it("absent: every point at the bottom", () => {
      for (const p of points(buildDataVizPositions({ kind: "progress" })))
        expect(angleOf(p)).toBeCloseTo(-Math.PI / 2, 5);
    });
  });
});
