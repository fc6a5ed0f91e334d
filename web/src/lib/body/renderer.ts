// WebGL 1 drawing of the body: glowing point sprites, added up on black.
import type { BodyState } from "./motion.ts";

const VERTEX_SHADER = `
precision highp float;
attribute vec3 aPos;
attribute float aSize;
uniform mat4 uProjection;
uniform mat4 uView;
uniform mat4 uOrientation;
uniform float uPixelRatio;
varying float vDepthFade;
void main() {
  vec4 viewPosition = uView * uOrientation * vec4(aPos, 1.0);
  gl_Position = uProjection * viewPosition;
  float distance = -viewPosition.z;
  gl_PointSize = clamp(aSize * uPixelRatio * 8.0 / max(distance, 0.1), 1.5, 8.0);
  vDepthFade = 1.0 - 0.45 * clamp((distance - 7.0) / 8.0, 0.0, 1.0);
}
`;

const FRAGMENT_SHADER = `
precision mediump float;
uniform vec3 uColor;
varying float vDepthFade;
void main() {
  float d = length(gl_PointCoord - vec2(0.5));
  if (d > 0.5) discard;
  float glow = 1.0 - smoothstep(0.0, 0.5, d);
  gl_FragColor = vec4(uColor * vDepthFade * glow * 14.0, 0.0);
}
`;

export const MAX_PIXEL_RATIO = 2;

export function pixelRatio(): number {
  return Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);
}

/** Column-major perspective projection, written into `out`. */
export function perspective(out: Float32Array, fovY: number, aspect: number, near: number, far: number): Float32Array {
  const f = 1 / Math.tan(fovY / 2);
  const range = 1 / (near - far);
  out.fill(0);
  out[0] = f / aspect;
  out[5] = f;
  out[10] = (far + near) * range;
  out[11] = -1;
  out[14] = 2 * far * near * range;
  return out;
}

/** Column-major rotation about the vertical (y) axis, written into `out`. */
export function rotationY(out: Float32Array, angle: number): Float32Array {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  out.fill(0);
  out[0] = c;
  out[2] = -s;
  out[5] = 1;
  out[8] = s;
  out[10] = c;
  out[15] = 1;
  return out;
}

// The camera at distance 10 on the z axis, looking at the origin.
// prettier-ignore
const VIEW = new Float32Array([
  1, 0, 0, 0,
  0, 1, 0, 0,
  0, 0, 1, 0,
  0, 0, -10, 1,
]);

export interface OrbRenderer {
  /** Draws the body as it is now. */
  draw(body: BodyState): void;
  /** Matches the drawing buffer to the element's size. */
  resize(): void;
  dispose(): void;
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) console.error("Shader compile:", gl.getShaderInfoLog(shader));
  return shader;
}

function getContext(canvas: HTMLCanvasElement): WebGLRenderingContext | null {
  try {
    return canvas.getContext("webgl", { alpha: true, premultipliedAlpha: false });
  } catch {
    return null;
  }
}

/** A renderer for `body` on the canvas; null (logged) when WebGL or the program is unavailable. */
export function createOrbRenderer(canvas: HTMLCanvasElement, body: BodyState): OrbRenderer | null {
  const gl = getContext(canvas);
  if (!gl) {
    console.error("ParticleOrb: WebGL not supported");
    return null;
  }
  const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
  const program = gl.createProgram();
  if (!program) return null;
  if (vertex) gl.attachShader(program, vertex);
  if (fragment) gl.attachShader(program, fragment);
  gl.linkProgram(program);
  // Linked (or not), the program no longer needs its shaders.
  if (vertex) gl.deleteShader(vertex);
  if (fragment) gl.deleteShader(fragment);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.error("Shader link:", gl.getProgramInfoLog(program));
    gl.deleteProgram(program);
    return null;
  }
  gl.useProgram(program);

  const positionBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, positionBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, body.positions, gl.DYNAMIC_DRAW);
  const aPos = gl.getAttribLocation(program, "aPos");
  gl.enableVertexAttribArray(aPos);
  gl.vertexAttribPointer(aPos, 3, gl.FLOAT, false, 0, 0);

  const sizeBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, sizeBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, body.sizes, gl.STATIC_DRAW);
  const aSize = gl.getAttribLocation(program, "aSize");
  gl.enableVertexAttribArray(aSize);
  gl.vertexAttribPointer(aSize, 1, gl.FLOAT, false, 0, 0);

  const uProjection = gl.getUniformLocation(program, "uProjection");
  const uView = gl.getUniformLocation(program, "uView");
  const uOrientation = gl.getUniformLocation(program, "uOrientation");
  const uPixelRatio = gl.getUniformLocation(program, "uPixelRatio");
  const uColor = gl.getUniformLocation(program, "uColor");

  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE);
  gl.disable(gl.DEPTH_TEST);
  gl.clearColor(0, 0, 0, 1);
  gl.uniformMatrix4fv(uView, false, VIEW);

  const resize = () => {
    const ratio = pixelRatio();
    const width = canvas.clientWidth || window.innerWidth;
    const height = canvas.clientHeight || window.innerHeight;
    canvas.width = Math.max(1, Math.round(width * ratio));
    canvas.height = Math.max(1, Math.round(height * ratio));
    gl.viewport(0, 0, canvas.width, canvas.height);
  };
  resize();

  const projection = new Float32Array(16);
  const orientation = new Float32Array(16);
  return {
    draw(current) {
      perspective(projection, Math.PI / 3, canvas.width / canvas.height, 0.1, 100);
      gl.uniformMatrix4fv(uProjection, false, projection);
      gl.uniformMatrix4fv(uOrientation, false, rotationY(orientation, current.rotation));
      gl.uniform1f(uPixelRatio, pixelRatio());
      gl.uniform3f(uColor, current.color[0], current.color[1], current.color[2]);
      gl.bindBuffer(gl.ARRAY_BUFFER, positionBuffer);
      gl.bufferSubData(gl.ARRAY_BUFFER, 0, current.positions);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.drawArrays(gl.POINTS, 0, current.count);
    },
    resize,
    dispose() {
      gl.deleteBuffer(positionBuffer);
      gl.deleteBuffer(sizeBuffer);
      gl.deleteProgram(program);
    },
  };
}
