// The words of reply tags: shape words and their built-in forms, plural
// endings, and the emotion colours.
import { wordTable, type Vec3 } from "./cloud.ts";

const ALIAS_GROUPS: Readonly<Record<string, readonly string[]>> = {
  sphere: ["ball", "orb", "default", "reset", "normal", "plain"],
  cube: ["box", "square"],
  torus: ["donut", "doughnut"],
  ring: ["circle", "halo"],
  cylinder: ["tube"],
  cone: ["pyramid_cone"],
  tetrahedron: ["triangle"],
  octahedron: [],
  icosahedron: ["ico"],
  dna: ["double_helix"],
  helix: ["corkscrew"],
  spiral: [],
  shell: ["nautilus"],
  mobius: ["mobius_strip"],
  torus_knot: ["knot"],
  trefoil: [],
  pillow: ["cushion"],
  heart: ["love"],
  diamond: ["gem", "crystal"],
  star: ["spiky"],
  disc: ["disk"],
  plane: ["flat"],
  wave: ["ocean"],
  grid: ["lattice"],
  lemniscate: ["figure8", "infinity"],
  spring: ["coil"],
  hemisphere: ["dome"],
};

/** Shape word → built-in shape name; every built-in name maps to itself. */
export const SHAPE_ALIASES: Readonly<Record<string, string>> = wordTable(
  Object.fromEntries(
    Object.entries(ALIAS_GROUPS).flatMap(([shape, words]) => [shape, ...words].map((word) => [word, shape])),
  ),
);

/** The singular of an English plural, by its ending only. */
export function singularize(word: string): string {
  const n = word.length;
  if (word.endsWith("ies") && n > 4) return `${word.slice(0, -3)}y`;
  if (word.endsWith("lves") && n > 4) return `${word.slice(0, -3)}f`;
  if (
    ((word.endsWith("ses") || word.endsWith("shes") || word.endsWith("ches")) && n > 4) ||
    ((word.endsWith("xes") || word.endsWith("zes")) && n > 3)
  )
    return word.slice(0, -2);
  if (word.endsWith("us")) return word;
  if (word.endsWith("s") && !word.endsWith("ss") && n > 3) return word.slice(0, -1);
  return word;
}

export type Rgb = Vec3;

export const EMOTION_COLORS: Readonly<Record<string, Rgb>> = wordTable<Rgb>({
  calm: [0.05, 0.12, 0.35],
  curious: [0.35, 0.25, 0.02],
  excited: [0.02, 0.35, 0.35],
  warm: [0.38, 0.1, 0.02],
  intense: [0.35, 0.02, 0.2],
  joyful: [0.38, 0.28, 0.02],
  playful: [0.22, 0.35, 0.02],
  melancholy: [0.08, 0.1, 0.22],
  focused: [0.15, 0.08, 0.38],
  serene: [0.2, 0.15, 0.35],
  empathetic: [0.32, 0.08, 0.18],
  surprised: [0.02, 0.35, 0.4],
  tender: [0.35, 0.12, 0.15],
  energized: [0.4, 0.2, 0.02],
  default: [0.02, 0.18, 0.04],
});

/** The body's own starting colour. */
export const DEFAULT_BODY_COLOR: Rgb = EMOTION_COLORS.default!;
