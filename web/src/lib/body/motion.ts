// The body's motion, apart from drawing: every particle springs toward its
// point of the base cloud, which eases toward the target form (or is driven
// by an animation), weighted by the voice state.
import type { VoiceState } from "../voice-state.tsx";
import { ANIMATIONS, type Animator } from "./animations.ts";
import { TAU, u, type PointCloud, type Vec3 } from "./cloud.ts";
import { generateShape } from "./shapes.ts";

export interface DeviceTraits {
  userAgent: string;
  maxTouchPoints: number;
  devicePixelRatio: number;
}

/** Fewer particles on phones and low-density screens. */
export function particleCountFor(device: DeviceTraits | null): number {
  if (!device) return 10_000;
  const ua = device.userAgent;
  if (/iPhone|iPad|iPod|Android|Mobile/i.test(ua) || (device.maxTouchPoints > 1 && !ua.includes("Macintosh")))
    return 5_500;
  return device.devicePixelRatio < 1.5 ? 6_000 : 10_000;
}

function currentDevice(): DeviceTraits | null {
  if (typeof window === "undefined" || typeof navigator === "undefined") return null;
  return {
    userAgent: navigator.userAgent ?? "",
    maxTouchPoints: navigator.maxTouchPoints ?? 0,
    devicePixelRatio: window.devicePixelRatio || 1,
  };
}

export const DEFAULT_PARTICLE_COUNT: number = particleCountFor(currentDevice());

export interface BodyState {
  count: number;
  target: PointCloud | null;
  base: PointCloud;
  positions: PointCloud;
  velocities: PointCloud;
  sizes: Float32Array;
  calm: number;
  think: number;
  speak: number;
  rotation: number;
  color: [number, number, number];
  start: number | null;
  previous: number | null;
  /** The form inputs the target was last made from. */
  formShape: string | undefined;
  formCloud: ArrayLike<number> | undefined;
}

/** A fresh body: random points on the sphere, at rest. */
export function createBody(count: number, color: Vec3): BodyState {
  const positions = new Float32Array(count * 3);
  const sizes = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    const theta = TAU * u();
    const phi = Math.acos(1 - 2 * u());
    const r = 2 + (u() - 0.5) * 0.08;
    positions[i * 3] = r * Math.sin(phi) * Math.cos(theta);
    positions[i * 3 + 1] = r * Math.sin(phi) * Math.sin(theta);
    positions[i * 3 + 2] = r * Math.cos(phi);
    const v = u();
    sizes[i] = v < 0.7 ? 0.12 + 0.28 * u() : v < 0.93 ? 0.4 + 0.35 * u() : 0.75 + 0.35 * u();
  }
  return {
    count,
    target: null,
    base: positions.slice(),
    positions,
    velocities: new Float32Array(count * 3),
    sizes,
    calm: 1,
    think: 0,
    speak: 0,
    rotation: 0,
    color: [color[0], color[1], color[2]],
    start: null,
    previous: null,
    formShape: undefined,
    formCloud: undefined,
  };
}

/** True when the cloud holds at least one whole point. */
export function hasPoints(cloud: ArrayLike<number> | undefined): cloud is ArrayLike<number> {
  return cloud !== undefined && cloud !== null && Math.floor(cloud.length / 3) >= 1;
}

/**
 * A custom cloud at `count` points: source point ⌊i·m/count⌋ for particle i,
 * then scaled about its mean so the farthest point lies at distance 2 (a cloud
 * within 0.1 of its mean stays as it is).
 */
export function resampleCloud(source: ArrayLike<number>, count: number): PointCloud {
  const m = Math.floor(source.length / 3);
  const cloud = new Float32Array(count * 3);
  let [cx, cy, cz] = [0, 0, 0];
  for (let i = 0; i < count; i++) {
    const from = Math.floor((i * m) / count) * 3;
    cloud[i * 3] = source[from]!;
    cloud[i * 3 + 1] = source[from + 1]!;
    cloud[i * 3 + 2] = source[from + 2]!;
    cx += cloud[i * 3]!;
    cy += cloud[i * 3 + 1]!;
    cz += cloud[i * 3 + 2]!;
  }
  [cx, cy, cz] = [cx / count, cy / count, cz / count];
  let reach = 0;
  for (let i = 0; i < count; i++)
    reach = Math.max(reach, Math.hypot(cloud[i * 3]! - cx, cloud[i * 3 + 1]! - cy, cloud[i * 3 + 2]! - cz));
  if (reach > 0.1) {
    const k = 2 / reach;
    for (let i = 0; i < count; i++) {
      cloud[i * 3] = cx + (cloud[i * 3]! - cx) * k;
      cloud[i * 3 + 1] = cy + (cloud[i * 3 + 1]! - cy) * k;
      cloud[i * 3 + 2] = cz + (cloud[i * 3 + 2]! - cz) * k;
    }
  }
  return cloud;
}

/**
 * Sets the target from the form properties, only when they changed: a custom
 * cloud wins over the shape; a cloud without a whole point counts as none.
 * Returns true when the target was remade.
 */
export function applyForm(body: BodyState, shape: string | undefined, custom: ArrayLike<number> | undefined): boolean {
  const cloud = hasPoints(custom) ? custom : undefined;
  let remade = false;
  if (cloud) {
    if (cloud !== body.formCloud || body.target === null) {
      body.target = resampleCloud(cloud, body.count);
      remade = true;
    }
  } else if (body.formCloud !== undefined || shape !== body.formShape || body.target === null) {
    body.target = generateShape(shape ?? "sphere", body.count);
    remade = true;
  }
  body.formShape = shape;
  body.formCloud = cloud;
  return remade;
}

/** The body at mount or after a count change, its target made from the form properties. */
export function startBody(
  count: number,
  color: Vec3,
  shape: string | undefined,
  custom: ArrayLike<number> | undefined,
): BodyState {
  const body = createBody(count, color);
  applyForm(body, shape, custom);
  // The sphere needs no morph: start on it.
  if (body.formCloud === undefined && (shape ?? "sphere") === "sphere" && body.target) {
    body.positions.set(body.target);
    body.base.set(body.target);
  }
  return body;
}

/** Whether the body shows a form of its own rather than the free-floating sphere. */
export function isCustomForm(
  shape: string | undefined,
  custom: ArrayLike<number> | undefined,
  animator: Animator | undefined,
): boolean {
  return hasPoints(custom) || (shape !== undefined && shape !== "sphere") || animator !== undefined;
}

export interface MotionInputs {
  state: VoiceState;
  amplitude: number;
  shapeLoading: boolean;
  /** The set animation's motion, or none. */
  animator: Animator | undefined;
  /** A custom cloud, a shape other than the sphere, or an animation is set. */
  customForm: boolean;
  colorTarget: Vec3;
}

/** Spring stiffness and flow-field strength for the current weights. */
export function motionStrengths(
  weights: { calm: number; think: number; speak: number },
  driven: boolean,
  customForm: boolean,
  shapeLoading: boolean,
): { stiffness: number; flow: number } {
  const { calm, think, speak } = weights;
  const stiffness = driven ? 2.8 + 1.5 * speak : 8 * calm + 10 * think + 4.5 * speak;
  const flow = customForm || driven || shapeLoading ? 0 : 0.1 * calm + 0.03 * think + 0.15 * speak;
  return { stiffness, flow };
}

/** A three-octave sine field that keeps a free body gently moving. */
export function flowField(x: number, y: number, z: number, t: number, out: [number, number, number]): void {
  const a1 = 0.55 * x + 0.09 * t;
  const b1 = 0.55 * y + 0.07 * t;
  const c1 = 0.55 * z + 0.05 * t;
  const a2 = 1.3 * x + 0.13 * t + 1.7;
  const b2 = 1.3 * y + 0.11 * t + 9.2;
  const c2 = 1.3 * z + 0.09 * t + 2.8;
  const a3 = 2.7 * x + 0.17 * t + 8.3;
  const b3 = 2.7 * y + 0.15 * t + 2.8;
  const c3 = 2.7 * z + 0.13 * t + 5.1;
  out[0] = Math.sin(1.1 * b1 + 0.8 * c1) + 0.5 * Math.sin(2.1 * b2 + 1.7 * c2) + 0.25 * Math.sin(3.7 * c3 + 2.9 * b3);
  out[1] = Math.sin(1.3 * c1 + 0.9 * a1) + 0.5 * Math.sin(1.9 * c2 + 2.3 * a2) + 0.25 * Math.sin(4.1 * a3 + 3.1 * c3);
  out[2] = Math.sin(1.2 * a1 + 0.7 * b1) + 0.5 * Math.sin(2.5 * a2 + 1.8 * b2) + 0.25 * Math.sin(3.9 * b3 + 2.7 * a3);
}

const MAX_FRAME_STEP_S = 0.05;
const flow: [number, number, number] = [0, 0, 0];

/** Advances the body to the frame clock `now` (milliseconds), in place. */
export function stepBody(body: BodyState, inputs: MotionInputs, now: number): void {
  body.start ??= now;
  const dt = body.previous === null ? 0 : Math.min(Math.max(0, (now - body.previous) / 1000), MAX_FRAME_STEP_S);
  body.previous = now;
  const t = (now - body.start) / 1000;

  const k = 1 - Math.exp(-4 * dt);
  const { state } = inputs;
  body.calm += ((state === "idle" || state === "listening" ? 1 : 0) - body.calm) * k;
  body.think += ((state === "thinking" ? 1 : 0) - body.think) * k;
  body.speak += ((state === "speaking" ? 1 : 0) - body.speak) * k;
  const { calm, think, speak } = body;
  body.rotation += (0.22 * think + 0.07 * speak + 0.02 * calm) * dt;

  const { count, base, positions, velocities, target } = body;
  const driver = inputs.animator ?? (inputs.shapeLoading ? ANIMATIONS.pulse : undefined);
  if (driver) {
    driver(t, base, count);
  } else if (target) {
    const ease = 1 - Math.exp(-1.5 * dt);
    for (let i = 0; i < count * 3; i++) base[i]! += (target[i]! - base[i]!) * ease;
  }

  const free = !inputs.customForm && !driver;
  const { stiffness, flow: flowStrength } = motionStrengths(
    body,
    driver !== undefined,
    inputs.customForm,
    inputs.shapeLoading,
  );
  const damping = Math.exp(-6 * dt);
  const scale = free ? 1 + (0.07 * (0.5 * Math.sin(2.1 * t) + 0.5) + 0.12 * inputs.amplitude) * calm : 1;
  const goalScale = calm + 0.96 * think + scale * speak;
  const flowOn = flowStrength > 0.03;

  for (let i = 0; i < count; i++) {
    const ix = i * 3;
    const iy = ix + 1;
    const iz = ix + 2;
    const px = positions[ix]!;
    const py = positions[iy]!;
    const pz = positions[iz]!;
    let fx = (base[ix]! * goalScale - px) * stiffness;
    let fy = (base[iy]! * goalScale - py) * stiffness;
    let fz = (base[iz]! * goalScale - pz) * stiffness;
    if (flowOn) {
      flowField(px, py, pz, t, flow);
      fx += flow[0] * flowStrength;
      fy += flow[1] * flowStrength;
      fz += flow[2] * flowStrength;
    }
    // The velocity is a per-frame step.
    const vx = (velocities[ix]! + fx * dt) * damping;
    const vy = (velocities[iy]! + fy * dt) * damping;
    const vz = (velocities[iz]! + fz * dt) * damping;
    velocities[ix] = vx;
    velocities[iy] = vy;
    velocities[iz] = vz;
    positions[ix] = px + vx;
    positions[iy] = py + vy;
    positions[iz] = pz + vz;
  }

  const [r, g, b] = inputs.colorTarget;
  body.color[0] += (r - body.color[0]) * 0.03;
  body.color[1] += (g - body.color[1]) * 0.03;
  body.color[2] += (b - body.color[2]) * 0.03;
}
