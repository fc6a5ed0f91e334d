// The built-in forms of the body. Each generator fills a fresh cloud of
// `count` points in a fixed order: particle i springs toward point i.
import { GOLDEN_RATIO, TAU, jitter, lookup, scaleToLimit, u, wordTable, type PointCloud, type Vec3 } from "./cloud.ts";

export type ShapeGenerator = (count: number) => PointCloud;

type Triangle = readonly [Vec3, Vec3, Vec3];

function fill(count: number, point: (i: number) => Vec3): PointCloud {
  const cloud = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const [x, y, z] = point(i);
    cloud[i * 3] = x;
    cloud[i * 3 + 1] = y;
    cloud[i * 3 + 2] = z;
  }
  return cloud;
}

/** r in direction (θ, φ); the polar axis is z, toward the camera. */
function polarPoint(r: number, theta: number, phi: number): Vec3 {
  return [r * Math.sin(phi) * Math.cos(theta), r * Math.sin(phi) * Math.sin(theta), r * Math.cos(phi)];
}

const jitterAll = ([x, y, z]: Vec3, w: number): Vec3 => [jitter(x, w), jitter(y, w), jitter(z, w)];

/** Triangles are picked uniformly by index, not by area. */
function sampleTriangles(count: number, triangles: readonly Triangle[], scale = 1, spread = 0.06): PointCloud {
  return fill(count, () => {
    const [A, B, C] = triangles[Math.floor(u() * triangles.length)]!;
    let a = u();
    let b = u();
    if (a + b > 1) {
      a = 1 - a;
      b = 1 - b;
    }
    const c = 1 - a - b;
    return jitterAll(
      [
        (a * A[0] + b * B[0] + c * C[0]) * scale,
        (a * A[1] + b * B[1] + c * C[1]) * scale,
        (a * A[2] + b * B[2] + c * C[2]) * scale,
      ],
      spread,
    );
  });
}

/** The faces of a convex solid: every vertex triple whose sides all have the shortest edge length. */
function facesOf(vertices: readonly Vec3[]): Triangle[] {
  const dist = (p: Vec3, q: Vec3) => Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
  let edge = Infinity;
  for (let i = 0; i < vertices.length; i++)
    for (let j = i + 1; j < vertices.length; j++) edge = Math.min(edge, dist(vertices[i]!, vertices[j]!));
  const isEdge = (p: Vec3, q: Vec3) => Math.abs(dist(p, q) - edge) < 1e-6 * edge;
  const faces: Triangle[] = [];
  for (let i = 0; i < vertices.length; i++)
    for (let j = i + 1; j < vertices.length; j++)
      for (let k = j + 1; k < vertices.length; k++) {
        const [a, b, c] = [vertices[i]!, vertices[j]!, vertices[k]!];
        if (isEdge(a, b) && isEdge(b, c) && isEdge(a, c)) faces.push([a, b, c]);
      }
  return faces;
}

const TETRAHEDRON: Triangle[] = facesOf([
  [1, 1, 1],
  [1, -1, -1],
  [-1, 1, -1],
  [-1, -1, 1],
]);

const OCTAHEDRON: Triangle[] = [];
for (const sx of [2, -2])
  for (const sy of [2, -2])
    for (const sz of [2, -2])
      OCTAHEDRON.push([
        [sx, 0, 0],
        [0, sy, 0],
        [0, 0, sz],
      ]);

const ICOSAHEDRON: Triangle[] = (() => {
  const g = GOLDEN_RATIO;
  const raw: Vec3[] = [];
  for (const a of [1, -1]) for (const b of [g, -g]) raw.push([0, a, b], [a, b, 0], [b, 0, a]);
  const toRadius2 = (v: Vec3): Vec3 => {
    const k = 2 / Math.hypot(...v);
    return [v[0] * k, v[1] * k, v[2] * k];
  };
  return facesOf(raw.map(toRadius2));
})();

const DIAMOND: Triangle[] = (() => {
  const top: Vec3 = [0, 1.2, 0];
  const bottom: Vec3 = [0, -2.2, 0];
  const girdle: Vec3[] = [
    [1.8, 0, 0],
    [-1.8, 0, 0],
    [0, 0, 1.8],
    [0, 0, -1.8],
  ];
  const triangles: Triangle[] = [];
  for (let k = 0; k < 4; k++) {
    const next = girdle[(k + 1) % 4]!;
    triangles.push([top, girdle[k]!, next], [girdle[k]!, bottom, next]);
  }
  return triangles;
})();

const sphere: ShapeGenerator = (count) =>
  fill(count, () => polarPoint(2 + (u() - 0.5) * 0.08, TAU * u(), Math.acos(1 - 2 * u())));

const hemisphere: ShapeGenerator = (count) =>
  fill(count, () => {
    const theta = TAU * u();
    const phi = Math.acos(u());
    const r = 2 + (u() - 0.5) * 0.08;
    return [r * Math.sin(phi) * Math.cos(theta), r * Math.cos(phi), r * Math.sin(phi) * Math.sin(theta)];
  });

const cube: ShapeGenerator = (count) =>
  fill(count, () => {
    const face = Math.floor(u() * 6); // +x, −x, +y, −y, +z, −z
    const point: [number, number, number] = [(2 * u() - 1) * 1.8, (2 * u() - 1) * 1.8, (2 * u() - 1) * 1.8];
    point[face >> 1] = face % 2 === 0 ? 1.8 : -1.8;
    return jitterAll(point, 0.06);
  });

const torus: ShapeGenerator = (count) =>
  fill(count, () => {
    const theta = TAU * u();
    const psi = TAU * u();
    const tube = 0.55 + (u() - 0.5) * 0.06;
    const rho = 1.6 + tube * Math.cos(psi);
    return [rho * Math.cos(theta), rho * Math.sin(theta), tube * Math.sin(psi)];
  });

const ring: ShapeGenerator = (count) =>
  fill(count, () => {
    const rho = 2.1 + (u() - 0.5) * 0.28;
    const theta = TAU * u();
    return [rho * Math.cos(theta), rho * Math.sin(theta), (u() - 0.5) * 0.14];
  });

const cylinder: ShapeGenerator = (count) => {
  const cap = Math.floor(count * 0.15);
  const side = count - 2 * cap;
  return fill(count, (i) => {
    const theta = TAU * u();
    if (i < side) return jitterAll([1.7 * Math.cos(theta), (u() - 0.5) * 3.6, 1.7 * Math.sin(theta)], 0.05);
    const r = Math.sqrt(u()) * 1.7;
    const y = i < side + cap ? 1.8 : -1.8;
    return jitterAll([r * Math.cos(theta), y, r * Math.sin(theta)], 0.05);
  });
};

const cone: ShapeGenerator = (count) => {
  const side = count - Math.floor(count * 0.2);
  return fill(count, (i) => {
    const theta = TAU * u();
    if (i < side) {
      const t = u();
      const r = 1.9 * (1 - t);
      return jitterAll([r * Math.cos(theta), -1.9 + 3.8 * t, r * Math.sin(theta)], 0.04);
    }
    const r = Math.sqrt(u()) * 1.9;
    return jitterAll([r * Math.cos(theta), -1.9, r * Math.sin(theta)], 0.04);
  });
};

const dna: ShapeGenerator = (count) =>
  fill(count, (i) => {
    const s = (i / count) * 10 * Math.PI - 5 * Math.PI;
    const offset = i % 2 === 1 ? Math.PI : 0;
    return jitterAll([1.2 * Math.cos(s + offset), 0.35 * s, 1.2 * Math.sin(s + offset)], 0.1);
  });

function helixOf(radius: number, rise: number, turns: number): ShapeGenerator {
  return (count) =>
    fill(count, (i) => {
      const a = (i / count) * TAU * turns;
      return jitterAll([radius * Math.cos(a), (a / TAU) * rise - (turns * rise) / 2, radius * Math.sin(a)], 0.07);
    });
}

const shell: ShapeGenerator = (count) =>
  scaleToLimit(
    fill(count, (i) => {
      const a = (i / count) * 6 * Math.PI;
      const psi = TAU * u();
      const d = Math.exp(0.18 * a) * 0.28 + 0.18 * Math.cos(psi);
      return jitterAll([d * Math.cos(a), d * Math.sin(a), 0.18 * Math.sin(psi)], 0.05);
    }),
    1.8,
  );

const mobius: ShapeGenerator = (count) =>
  scaleToLimit(
    fill(count, () => {
      const a = TAU * u();
      const w = (u() - 0.5) * 0.8;
      const reach = 2 + w * Math.cos(a / 2);
      return jitterAll([reach * Math.cos(a), w * Math.sin(a / 2), reach * Math.sin(a)], 0.04);
    }),
    1.9,
  );

const torusKnot: ShapeGenerator = (count) => {
  const [p, q, R, r] = [2, 3, 1.6, 0.5];
  return scaleToLimit(
    fill(count, (i) => {
      const h = (i / count) * TAU;
      const reach = R + r * Math.cos(q * h);
      return jitterAll([reach * Math.cos(p * h), reach * Math.sin(p * h), r * Math.sin(q * h)], 0.05);
    }),
    1.9,
  );
};

const signedRoot = (value: number) => (value < 0 ? -1 : 1) * Math.abs(value) ** 0.25;

const pillow: ShapeGenerator = (count) =>
  fill(count, () => {
    const lat = (u() - 0.5) * Math.PI;
    const lon = (u() - 0.5) * TAU;
    const cLat = signedRoot(Math.cos(lat));
    return jitterAll(
      [2 * cLat * signedRoot(Math.cos(lon)), 2 * cLat * signedRoot(Math.sin(lon)), 2 * signedRoot(Math.sin(lat))],
      0.05,
    );
  });

const heart: ShapeGenerator = (count) =>
  fill(count, () => {
    const s = TAU * u();
    const x = (16 * Math.sin(s) ** 3) / 9.5;
    const y = (13 * Math.cos(s) - 5 * Math.cos(2 * s) - 2 * Math.cos(3 * s) - Math.cos(4 * s)) / 9.5 - 0.2;
    return [jitter(x, 0.08), jitter(y, 0.08), jitter((u() - 0.5) * 0.7, 0.06)];
  });

const star: ShapeGenerator = (count) =>
  fill(count, () => {
    const theta = TAU * u();
    const phi = Math.acos(1 - 2 * u());
    return polarPoint(1.8 * (0.6 + 0.8 * Math.abs(Math.cos(5 * phi))) + (u() - 0.5) * 0.1, theta, phi);
  });

const disc: ShapeGenerator = (count) =>
  fill(count, () => {
    const r = Math.sqrt(u()) * 2;
    const theta = TAU * u();
    return [jitter(r * Math.cos(theta), 0.05), jitter(0, 0.15), jitter(r * Math.sin(theta), 0.05)];
  });

const plane: ShapeGenerator = (count) => {
  const k = Math.round(Math.sqrt(count));
  return fill(count, (i) =>
    jitterAll([((i % k) / (k - 1) - 0.5) * 3.6, 0, (Math.floor(i / k) / (k - 1) - 0.5) * 3.6], 0.03),
  );
};

const wave: ShapeGenerator = (count) =>
  fill(count, () => {
    const x = -2.1 + 4.2 * u();
    const z = -2.1 + 4.2 * u();
    return jitterAll([x, Math.sin(1.5 * x) * Math.cos(1.5 * z) * 0.9, z], 0.05);
  });

const grid: ShapeGenerator = (count) => {
  const k = Math.round(Math.cbrt(count));
  const place = (index: number) => (index / (k - 1) - 0.5) * 3.4;
  return fill(count, (i) =>
    jitterAll([place(i % k), place(Math.floor(i / k) % k), place(Math.floor(i / (k * k)) % k)], 0.04),
  );
};

const lemniscate: ShapeGenerator = (count) =>
  fill(count, () => {
    const s = TAU * u();
    const q = 1 + Math.sin(s) ** 4;
    return jitterAll([(2.2 * Math.cos(s)) / q, (2.2 * Math.sin(s) * Math.cos(s)) / q, (u() - 0.5) * 0.5], 0.06);
  });

const spring: ShapeGenerator = (count) =>
  fill(count, (i) => {
    const a = (i / count) * TAU * 5;
    const psi = TAU * u();
    const [cx, cy, cz] = [1.4 * Math.cos(a), (a / (TAU * 5)) * 3 - 1.5, 1.4 * Math.sin(a)];
    return jitterAll(
      [cx + 0.35 * Math.cos(psi) * Math.cos(a), cy + 0.35 * Math.sin(psi), cz + 0.35 * Math.cos(psi) * Math.sin(a)],
      0.04,
    );
  });

const tetrahedron: ShapeGenerator = (count) => sampleTriangles(count, TETRAHEDRON, 2 / Math.sqrt(3));
const octahedron: ShapeGenerator = (count) => sampleTriangles(count, OCTAHEDRON);
const icosahedron: ShapeGenerator = (count) => sampleTriangles(count, ICOSAHEDRON);
const diamond: ShapeGenerator = (count) => sampleTriangles(count, DIAMOND, 1, 0.05);

export const SHAPE_GENERATORS: Readonly<Record<string, ShapeGenerator>> = wordTable({
  sphere,
  hemisphere,
  cube,
  box: cube,
  torus,
  donut: torus,
  ring,
  halo: ring,
  cylinder,
  cone,
  tetrahedron,
  triangle: tetrahedron,
  octahedron,
  icosahedron,
  ico: icosahedron,
  dna,
  helix: helixOf(1.4, 0.55, 5),
  spiral: helixOf(1.2, 0.48, 6),
  shell,
  nautilus: shell,
  mobius,
  torus_knot: torusKnot,
  knot: torusKnot,
  trefoil: torusKnot,
  pillow,
  cushion: pillow,
  heart,
  diamond,
  gem: diamond,
  star,
  disc,
  disk: disc,
  plane,
  wave,
  grid,
  lattice: grid,
  lemniscate,
  figure8: lemniscate,
  spring,
  coil: spring,
});

/** The named form, or the sphere for any other name (including "data-viz"). */
export function generateShape(name: string, count: number): PointCloud {
  return (lookup(SHAPE_GENERATORS, name) ?? sphere)(count);
}
