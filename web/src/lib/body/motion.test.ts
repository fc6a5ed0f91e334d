import { ANIMATIONS } from "./animations.ts";
import {
  applyForm,
  createBody,
  flowField,
  motionStrengths,
  particleCountFor,
  resampleCloud,
  startBody,
  stepBody,
  type BodyState,
  type MotionInputs,
} from "./motion.ts";

const GREEN = [0.02, 0.18, 0.04] as const;
const inputs = (over: Partial<MotionInputs> = {}): MotionInputs => ({
  state: "idle",
  amplitude: 0,
  shapeLoading: false,
  animator: undefined,
  customForm: false,
  colorTarget: GREEN,
  ...over,
});

/** Runs frames 16 ms apart from t = 0. */
function run(body: BodyState, frames: number, over: Partial<MotionInputs> = {}, from = 0): number {
  let now = from;
  for (let f = 0; f < frames; f++, now += 16) stepBody(body, inputs(over), now);
  return now;
}

describe("particle count by device", () => {
  const desktop = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126 Safari/537.36";
  const mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 Safari/605.1.15";
  it.each([
    ["outside a browser", null, 10_000],
    [
      "a phone",
      { userAgent: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)", maxTouchPoints: 5, devicePixelRatio: 3 },
      5_500,
    ],
    [
      "an Android tablet",
      { userAgent: "Mozilla/5.0 (Linux; android 14)", maxTouchPoints: 0, devicePixelRatio: 1 },
      5_500,
    ],
    ["a touch laptop", { userAgent: desktop, maxTouchPoints: 10, devicePixelRatio: 1 }, 5_500],
    ["a Mac with a touch bar", { userAgent: mac, maxTouchPoints: 2, devicePixelRatio: 2 }, 10_000],
    ["a low-density desktop", { userAgent: desktop, maxTouchPoints: 0, devicePixelRatio: 1.25 }, 6_000],
    ["one touch point", { userAgent: desktop, maxTouchPoints: 1, devicePixelRatio: 1 }, 6_000],
    ["a high-density desktop", { userAgent: desktop, maxTouchPoints: 0, devicePixelRatio: 1.5 }, 10_000],
  ] as const)("%s gets %i", (_, device, count) => {
    expect(particleCountFor(device)).toBe(count);
  });
});

describe("custom clouds", () => {
  it("a 10-point cloud at 4,000 particles gives each source point to 400 consecutive particles", () => {
    const source = Float32Array.from({ length: 30 }, (_, k) => (k % 3 === 0 ? Math.floor(k / 3) : 0)); // x = 0..9
    const cloud = resampleCloud(source, 4000);
    expect(cloud).toHaveLength(12_000);
    const xs = Array.from({ length: 4000 }, (_, i) => cloud[i * 3]!);
    const runs = new Map<number, number[]>();
    xs.forEach((x, i) => runs.set(x, [...(runs.get(x) ?? []), i]));
    expect(runs.size).toBe(10);
    for (const indices of runs.values()) {
      expect(indices).toHaveLength(400);
      expect(indices.at(-1)! - indices[0]!).toBe(399);
    }
    // rescaled about the mean (x = 4.5): the ends land at distance 2, not moved to the origin
    expect(Math.min(...xs)).toBeCloseTo(2.5, 5);
    expect(Math.max(...xs)).toBeCloseTo(6.5, 5);
  });

  it("a cloud within 0.1 of its mean keeps its size", () => {
    const source = [5, 5, 5, 5.05, 5, 5, 5, 5.09, 5];
    const expected = [0, 0, 0, 1, 1, 1, 2, 2, 2].flatMap((k) => source.slice(k * 3, k * 3 + 3));
    expect(resampleCloud(source, 9)).toEqual(Float32Array.from(expected));
  });

  it("ignores a trailing partial point and scales about the mean", () => {
    expect(Array.from(resampleCloud([0, 0, 0, 1, 0, 0, 99], 2))).toEqual([-1.5, 0, 0, 2.5, 0, 0]);
  });
});

describe("form properties", () => {
  const spread = (cloud: Float32Array | null, axis: number) => {
    const values = Array.from({ length: cloud!.length / 3 }, (_, i) => cloud![i * 3 + axis]!);
    return Math.max(...values) - Math.min(...values);
  };
  const line = Float32Array.from([-1, 0, 0, 1, 0, 0]);

  it("a custom cloud at start is the target from the first frame; a sphere starts formed", () => {
    const custom = startBody(500, GREEN, "heart", line);
    expect(spread(custom.target, 1)).toBe(0);
    expect(spread(custom.target, 0)).toBeCloseTo(4, 5);
    expect(custom.base).not.toEqual(custom.target); // it morphs from the random sphere

    const sphere = startBody(500, GREEN, undefined, undefined);
    expect(sphere.positions).toEqual(sphere.target);
    expect(sphere.base).toEqual(sphere.target);
  });

  it("a shape change waits while a custom cloud is given and applies when the cloud is removed", () => {
    const body = startBody(500, GREEN, "cube", line);
    const lineTarget = body.target;
    expect(applyForm(body, "torus", line)).toBe(false);
    expect(body.target).toBe(lineTarget);
    expect(applyForm(body, "torus", undefined)).toBe(true);
    expect(spread(body.target, 2)).toBeLessThan(1.2); // the torus lies in the x-y plane
    expect(applyForm(body, "torus", undefined)).toBe(false);
  });

  it("an empty custom cloud falls back to the sphere instead of NaN", () => {
    const body = startBody(300, GREEN, "data-viz", new Float32Array(0));
    expect(body.target!.every(Number.isFinite)).toBe(true);
    for (let i = 0; i < 300; i++) {
      const r = Math.hypot(body.target![i * 3]!, body.target![i * 3 + 1]!, body.target![i * 3 + 2]!);
      expect(Math.abs(r - 2)).toBeLessThanOrEqual(0.04);
    }
  });
});

describe("motion strengths", () => {
  const calm = { calm: 1, think: 0, speak: 0 };
  const think = { calm: 0, think: 1, speak: 0 };
  const speak = { calm: 0, think: 0, speak: 1 };
  it.each([
    ["calm, free", calm, false, false, false, 8, 0.1],
    ["thinking, free", think, false, false, false, 10, 0.03],
    ["speaking, free", speak, false, false, false, 4.5, 0.15],
    ["calm, custom form", calm, false, true, false, 8, 0],
    ["speaking, custom form", speak, false, true, false, 4.5, 0],
    ["calm, driven", calm, true, false, false, 2.8, 0],
    ["speaking, driven", speak, true, true, false, 4.3, 0],
    ["calm, loading (pulse)", calm, true, false, true, 2.8, 0],
  ] as const)("%s: stiffness %d, flow %d", (_, weights, driven, custom, loading, stiffness, flow) => {
    const got = motionStrengths(weights, driven, custom, loading);
    expect(got.stiffness).toBeCloseTo(stiffness, 10);
    expect(got.flow).toBeCloseTo(flow, 10);
  });

  it("the flow field is the three-octave sine sum", () => {
    const out: [number, number, number] = [0, 0, 0];
    flowField(0, 0, 0, 0, out);
    expect(out[0]).toBeCloseTo(0.5 * Math.sin(2.1 * 9.2 + 1.7 * 2.8) + 0.25 * Math.sin(3.7 * 5.1 + 2.9 * 2.8), 10);
    expect(out[1]).toBeCloseTo(0.5 * Math.sin(1.9 * 2.8 + 2.3 * 1.7) + 0.25 * Math.sin(4.1 * 8.3 + 3.1 * 5.1), 10);
    expect(out[2]).toBeCloseTo(0.5 * Math.sin(2.5 * 1.7 + 1.8 * 9.2) + 0.25 * Math.sin(3.9 * 2.8 + 2.7 * 8.3), 10);
  });
});

describe("frame step", () => {
  it("the first frame moves nothing", () => {
    const body = startBody(200, GREEN, "cube", undefined);
    const before = body.positions.slice();
    stepBody(body, inputs({ state: "speaking", customForm: true }), 1234);
    expect(body.positions).toEqual(before);
    expect([body.calm, body.speak, body.rotation]).toEqual([1, 0, 0]);
  });

  it("caps the step at 50 ms, so a stalled tab resumes without a jump", () => {
    const stalled = startBody(50, GREEN, undefined, undefined);
    const steady = startBody(50, GREEN, undefined, undefined);
    stepBody(stalled, inputs({ state: "thinking" }), 0);
    stepBody(stalled, inputs({ state: "thinking" }), 10_000);
    stepBody(steady, inputs({ state: "thinking" }), 0);
    stepBody(steady, inputs({ state: "thinking" }), 50);
    expect(stalled.think).toBeCloseTo(1 - Math.exp(-4 * 0.05), 10);
    expect(stalled.think).toBe(steady.think);
    expect(stalled.rotation).toBe(steady.rotation);
  });

  it("eases the weights toward the state and turns faster while thinking", () => {
    const body = startBody(50, GREEN, undefined, undefined);
    run(body, 200, { state: "thinking" }); // 3.2 s
    expect(body.think).toBeGreaterThan(0.999);
    expect(body.calm).toBeLessThan(0.001);
    const turned = body.rotation;
    const calmBody = startBody(50, GREEN, undefined, undefined);
    run(calmBody, 200, { state: "listening" });
    expect(calmBody.calm).toBe(1);
    expect(turned / calmBody.rotation).toBeGreaterThan(8);
  });

  it("springs the particles onto the base: a thinking body settles at 0.96 of it", () => {
    const body = startBody(300, GREEN, "cube", undefined);
    run(body, 400, { state: "thinking", customForm: true });
    for (let i = 0; i < 900; i++) expect(body.positions[i]!).toBeCloseTo(body.base[i]! * 0.96, 2);
  });

  it("eases the base to the target with rate 1.5 per second", () => {
    const body = createBody(100, GREEN);
    applyForm(body, "cube", undefined);
    const target = body.target!;
    const start = body.base.slice();
    stepBody(body, inputs({ customForm: true }), 0);
    stepBody(body, inputs({ customForm: true }), 40);
    const ease = 1 - Math.exp(-1.5 * 0.04);
    for (let i = 0; i < 300; i++) expect(body.base[i]!).toBeCloseTo(start[i]! + (target[i]! - start[i]!) * ease, 5);
  });

  it("an animation drives the base, and the easing takes it back when it ends", () => {
    const body = startBody(600, GREEN, undefined, undefined);
    const sphere = body.target!.slice();
    const now = run(body, 10, { animator: ANIMATIONS.tornado, customForm: true });
    const driven = new Float32Array(1800);
    ANIMATIONS.tornado!((now - 16) / 1000, driven, 600);
    expect(body.base).toEqual(driven);
    run(body, 400, {}, now);
    for (let i = 0; i < 1800; i++) expect(body.base[i]!).toBeCloseTo(sphere[i]!, 2);
  });

  it("a shape that is loading pulses the body until the flag clears", () => {
    const body = startBody(300, GREEN, undefined, undefined);
    const radiusOf = (i: number) => Math.hypot(body.base[i * 3]!, body.base[i * 3 + 1]!, body.base[i * 3 + 2]!);
    const now = run(body, 5, { shapeLoading: true });
    for (let i = 0; i < 300; i++) {
      expect(radiusOf(i)).toBeGreaterThanOrEqual(2.7 - 1e-5);
      expect(radiusOf(i)).toBeLessThanOrEqual(2.94 + 1e-5);
    }
    run(body, 400, {}, now);
    for (let i = 0; i < 300; i++) expect(Math.abs(radiusOf(i) - 2)).toBeLessThan(0.05);
  });

  it("moves the colour 3 % of the way to its target each frame", () => {
    const body = createBody(10, [0, 0, 0]);
    run(body, 2, { colorTarget: [1, 0.5, 0] });
    expect(body.color[0]).toBeCloseTo(1 - 0.97 ** 2, 10);
    expect(body.color[1]).toBeCloseTo(0.5 * (1 - 0.97 ** 2), 10);
  });

  it("breathes and follows the amplitude only on the way between calm and speaking", () => {
    const loud = startBody(100, GREEN, undefined, undefined);
    const quiet = startBody(100, GREEN, undefined, undefined);
    quiet.positions.set(loud.positions);
    quiet.base.set(loud.base);
    quiet.target = loud.target;
    run(loud, 3, { state: "speaking", amplitude: 1 });
    run(quiet, 3, { state: "speaking", amplitude: 0 });
    expect(loud.positions).not.toEqual(quiet.positions);
    const customLoud = startBody(100, GREEN, "cube", undefined);
    const customQuiet = startBody(100, GREEN, "cube", undefined);
    customQuiet.positions.set(customLoud.positions);
    customQuiet.base.set(customLoud.base);
    customQuiet.target = customLoud.target;
    run(customLoud, 3, { state: "speaking", amplitude: 1, customForm: true });
    run(customQuiet, 3, { state: "speaking", amplitude: 0, customForm: true });
    expect(customLoud.positions).toEqual(customQuiet.positions);
  });
});
