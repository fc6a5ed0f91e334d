// A page that shows the particle body alone, for browser tests and the frame
// benchmark. The WebGL context is watched: draw calls, uploads and (with the
// drawing buffer preserved) its pixels can be read between frames.
import { lazy, Suspense, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { ParticleOrbProps } from "../../src/lib/body/particle-orb.tsx";
import { buildDataVizPositions, type OrbSpec } from "../../src/lib/body/data-views.ts";
import { createBody, startBody, stepBody } from "../../src/lib/body/motion.ts";
import { createOrbRenderer } from "../../src/lib/body/renderer.ts";

const ParticleOrb = lazy(() => import("../../src/lib/body/particle-orb.tsx"));

interface Watch {
  gl: WebGLRenderingContext | null;
  draws: number;
  lastDrawCount: number;
  /** Float counts of every bufferData call, in order. */
  allocations: number[];
  /** Copies of the first uploads after a mount (at most `keepUploads`). */
  uploads: Float32Array[];
  keepUploads: number;
  /** Console errors and uncaught errors of the page, in order. */
  errors: string[];
  /** Seconds of frame time as the body counts it (each step capped at 50 ms). */
  bodyClock: number;
  lastDraw: number | null;
}

const watch: Watch = {
  gl: null,
  draws: 0,
  lastDrawCount: 0,
  allocations: [],
  uploads: [],
  keepUploads: 0,
  errors: [],
  bodyClock: 0,
  lastDraw: null,
};
const params = new URLSearchParams(location.search);

const consoleError = console.error.bind(console);
console.error = (...args: unknown[]) => {
  watch.errors.push(args.map(String).join(" "));
  consoleError(...args);
};
window.addEventListener("error", (event) => watch.errors.push(`uncaught: ${event.message}`));
window.addEventListener("unhandledrejection", (event) => watch.errors.push(`unhandled: ${String(event.reason)}`));

const original = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, type: string, options?: unknown) {
  if (type === "webgl" && params.has("nowebgl")) return null;
  const context = original.call(this, type as "webgl", { ...(options as object), preserveDrawingBuffer: true });
  if (type === "webgl" && context && watch.gl !== context) {
    const gl = context as WebGLRenderingContext;
    watch.gl = gl;
    const drawArrays = gl.drawArrays.bind(gl);
    gl.drawArrays = (mode, first, count) => {
      const now = performance.now();
      if (watch.lastDraw !== null) watch.bodyClock += Math.min(now - watch.lastDraw, 50) / 1000;
      watch.lastDraw = now;
      watch.draws++;
      watch.lastDrawCount = count;
      drawArrays(mode, first, count);
    };
    const bufferData = gl.bufferData.bind(gl) as (target: number, data: unknown, usage: number) => void;
    gl.bufferData = ((target: number, data: unknown, usage: number) => {
      if (data instanceof Float32Array) watch.allocations.push(data.length);
      bufferData(target, data, usage);
    }) as typeof gl.bufferData;
    const bufferSubData = gl.bufferSubData.bind(gl) as (target: number, offset: number, data: unknown) => void;
    gl.bufferSubData = ((target: number, offset: number, data: unknown) => {
      if (data instanceof Float32Array && watch.uploads.length < watch.keepUploads) watch.uploads.push(data.slice());
      bufferSubData(target, offset, data);
    }) as typeof gl.bufferSubData;
  }
  return context;
} as typeof original;

type PageProps = Omit<ParticleOrbProps, "customPositions"> & { customPositions?: number[]; dataView?: OrbSpec };

let setPageProps: (props: PageProps) => void = () => {};
let setMountKey: (key: number) => void = () => {};

function toOrbProps({ dataView, customPositions, ...rest }: PageProps): ParticleOrbProps {
  if (dataView) return { ...rest, customPositions: buildDataVizPositions(dataView) };
  return customPositions ? { ...rest, customPositions: Float32Array.from(customPositions) } : rest;
}

function Page() {
  const [props, setProps] = useState<PageProps>(() => JSON.parse(params.get("props") ?? "{}") as PageProps);
  const [key, setKey] = useState(0);
  useEffect(() => {
    setPageProps = setProps;
    setMountKey = setKey;
  }, []);
  return (
    <Suspense fallback={null}>
      <ParticleOrb key={key} {...toOrbProps(props)} />
    </Suspense>
  );
}

/** The benchmark's reference: the same renderer drawing a still cloud, no motion and no React. */
function startReference(count: number): void {
  const canvas = document.createElement("canvas");
  canvas.className = "absolute inset-0";
  canvas.style.cssText = "position:absolute;inset:0;display:block;width:100%;height:100%";
  document.getElementById("stage")!.append(canvas);
  const body = createBody(count, [0.02, 0.18, 0.04]);
  const renderer = createOrbRenderer(canvas, body);
  const frame = () => {
    requestAnimationFrame(frame);
    renderer?.draw(body);
  };
  requestAnimationFrame(frame);
}

/**
 * Median and mean time of the motion step alone, in milliseconds, over `frames`
 * frames 16 ms apart (the mean too, as some engines coarsen the clock to 1 ms).
 */
function stepMedian(
  count: number,
  frames: number,
  props: { state?: "idle" | "speaking"; shape?: string } = {},
): { median: number; mean: number } {
  const body = startBody(count, [0.02, 0.18, 0.04], props.shape, undefined);
  const times: number[] = [];
  for (let f = 0; f < frames; f++) {
    const begin = performance.now();
    stepBody(
      body,
      {
        state: props.state ?? "idle",
        amplitude: 0.3,
        shapeLoading: false,
        animator: undefined,
        customForm: props.shape !== undefined,
        colorTarget: [0.02, 0.18, 0.04],
      },
      f * 16,
    );
    times.push(performance.now() - begin);
  }
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)]!, mean };
}

function pixels() {
  const gl = watch.gl;
  if (!gl) return null;
  const [w, h] = [gl.drawingBufferWidth, gl.drawingBufferHeight];
  const data = new Uint8Array(w * h * 4);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
  let lit = 0;
  let [sx, sy, left, right, top, bottom] = [0, 0, w, -1, h, -1];
  const sum = [0, 0, 0];
  let centreLit = 0;
  let centreAll = 0;
  for (let row = 0; row < h; row++)
    for (let x = 0; x < w; x++) {
      const at = (row * w + x) * 4;
      const y = h - 1 - row; // from the top, as on screen
      const on = Math.max(data[at]!, data[at + 1]!, data[at + 2]!) > 24;
      const central = Math.abs(x - w / 2) < w * 0.05 && Math.abs(y - h / 2) < h * 0.05;
      if (central) {
        centreAll++;
        if (on) centreLit++;
      }
      if (!on) continue;
      lit++;
      sx += x;
      sy += y;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
      sum[0]! += data[at]!;
      sum[1]! += data[at + 1]!;
      sum[2]! += data[at + 2]!;
    }
  return {
    width: w,
    height: h,
    litFraction: lit / (w * h),
    centreLitFraction: centreLit / Math.max(1, centreAll),
    centroid: lit ? [sx / lit / w, sy / lit / h] : null,
    box: lit ? { left: left / w, right: (right + 1) / w, top: top / h, bottom: (bottom + 1) / h } : null,
    meanColor: lit ? sum.map((v) => v / lit) : null,
  };
}

function uniform(name: string): number[] | null {
  const gl = watch.gl;
  const program = gl?.getParameter(gl.CURRENT_PROGRAM) as WebGLProgram | null;
  if (!gl || !program) return null;
  const value = gl.getUniform(program, gl.getUniformLocation(program, name)!) as Float32Array | number;
  return typeof value === "number" ? [value] : Array.from(value);
}

Object.assign(window, {
  orvaBody: {
    setProps: (props: PageProps) => setPageProps(props),
    /** A fresh body with these props, keeping copies of its first uploads. */
    mount(props: PageProps, keepUploads = 0) {
      Object.assign(watch, { draws: 0, allocations: [], uploads: [], keepUploads });
      setPageProps(props);
      setMountKey(Date.now());
    },
    /** Keeps copies of the next `n` uploads. */
    record(n: number) {
      Object.assign(watch, { uploads: [], keepUploads: n });
    },
    stats: () => ({
      draws: watch.draws,
      lastDrawCount: watch.lastDrawCount,
      allocations: watch.allocations,
      bodyClock: watch.bodyClock,
    }),
    errors: () => [...watch.errors],
    uploads: () => watch.uploads.map((u) => Array.from(u)),
    pixels,
    uniform,
    stepMedian,
  },
});

if (params.has("reference")) startReference(Number(params.get("reference")));
else createRoot(document.getElementById("stage")!).render(<Page />);
