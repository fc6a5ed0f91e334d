// The memory graph: the user, profile facts, the most connected entities and two usage patterns,
// laid out by a small force simulation and drawn on a canvas every frame.
import { pullMemoryContext } from "../../lib/memory/sync.ts";
import { getPersonaAddendum, getProfile, type ProfileFacts } from "../../lib/memory/profile.ts";
import { allEntities, allRelationships, newestConversations } from "../../lib/storage/local-store.ts";
import type { MemoryEntity, MemoryRelationship } from "../../lib/storage/records.ts";
import { getAccessToken } from "../../lib/token-store.ts";

export type NodeKind = "self" | "profile" | "person" | "place" | "topic" | "org" | "stat";

export const NODE_COLORS: Readonly<Record<NodeKind, string>> = {
  self: "#ffffff",
  profile: "#c4b5fd",
  person: "#fb923c",
  place: "#22d3ee",
  topic: "#34d399",
  org: "#a78bfa",
  stat: "#60a5fa",
};

export interface GraphNode {
  id: string;
  label: string;
  sublabel?: string;
  kind: NodeKind;
  x: number;
  y: number;
  vx: number;
  vy: number;
  r: number;
  fixed?: boolean;
}

export interface GraphEdge {
  a: string;
  b: string;
  strength: number;
}

export interface GraphView {
  scale: number;
  tx: number;
  ty: number;
}

export const GRAPH_LAYOUT = { repulsion: 2_600, restLength: 170, stiffness: 0.04, centrePull: 0.007, damping: 0.85 };

export const PROFILE_FACTS_SHOWN = 12;
export const ENTITIES_SHOWN = 20;
export const TURNS_READ = 100;

export interface MemoryInputs {
  profile: ProfileFacts;
  entities: readonly MemoryEntity[];
  relationships: readonly MemoryRelationship[];
  turns: number;
  persona: string;
}

export function entityKind(type: string): NodeKind {
  const t = type.toLowerCase();
  if (t === "person") return "person";
  if (["place", "location", "city", "country"].includes(t)) return "place";
  if (["organization", "company", "brand"].includes(t)) return "org";
  return "topic";
}

/** A point at a uniformly random angle and a radius between inner and outer. */
export function randomAround(cx: number, cy: number, inner: number, outer: number, random = Math.random) {
  const angle = random() * Math.PI * 2;
  const radius = inner + random() * (outer - inner);
  return { x: cx + Math.cos(angle) * radius, y: cy + Math.sin(angle) * radius };
}

const factLabel = (key: string) => key.replace(/_?\d*$/, "").replace(/_/g, " ");

function firstSentence(text: string): string {
  const end = text.search(/[.!]/);
  return (end < 0 ? text : text.slice(0, end)).trim();
}

/** The nodes and edges the memory gives; a graph of the user alone has nothing to show. */
export function graphFromMemory(
  memory: MemoryInputs,
  cx: number,
  cy: number,
  random = Math.random,
): { nodes: GraphNode[]; edges: GraphEdge[] } {
  const nodes: GraphNode[] = [];
  const edges: GraphEdge[] = [];
  const has = (id: string) => nodes.some((n) => n.id === id);
  const add = (node: Omit<GraphNode, "x" | "y" | "vx" | "vy">, at: { x: number; y: number }) => {
    if (has(node.id)) return false;
    nodes.push({ ...node, x: at.x, y: at.y, vx: 0, vy: 0 });
    return true;
  };
  const link = (a: string, b: string, strength: number) => {
    if (has(a) && has(b)) edges.push({ a, b, strength });
  };

  const name = memory.profile.name;
  add(
    { id: "self", label: typeof name === "string" && name ? name : "You", kind: "self", r: 26, fixed: true },
    { x: cx, y: cy },
  );

  for (const [key, value] of Object.entries(memory.profile)
    .filter(([key]) => key !== "name")
    .slice(0, PROFILE_FACTS_SHOWN)) {
    const id = `profile:${key}`;
    add(
      { id, label: String(value).slice(0, 30), sublabel: factLabel(key), kind: "profile", r: 15 },
      randomAround(cx, cy, 180, 240, random),
    );
    link("self", id, 0.9);
  }

  const weight = new Map<string, number>();
  for (const r of memory.relationships) {
    weight.set(r.fromId, (weight.get(r.fromId) ?? 0) + r.weight);
    weight.set(r.toId, (weight.get(r.toId) ?? 0) + r.weight);
  }
  const kept = memory.entities
    .map((e, i) => ({ e, i, sum: weight.get(e.id) ?? 0 }))
    .sort((a, b) => b.sum - a.sum || a.i - b.i)
    .slice(0, ENTITIES_SHOWN);
  for (const { e, sum } of kept) {
    add(
      { id: e.id, label: e.name, kind: entityKind(e.type), r: 11 + Math.min(sum * 0.8, 9) },
      randomAround(cx, cy, 250, 360, random),
    );
    link("self", e.id, 0.4 + Math.min(e.confidence * 0.5, 0.5));
  }
  const keptIds = new Set(kept.map((k) => k.e.id));
  for (const r of memory.relationships) {
    if (r.weight >= 1.5 && keptIds.has(r.fromId) && keptIds.has(r.toId))
      link(r.fromId, r.toId, Math.min(r.weight * 0.12, 0.6));
  }

  if (memory.turns > 0) {
    add(
      { id: "stat:turns", label: `${Math.min(memory.turns, TURNS_READ)} conversations`, kind: "stat", r: 13 },
      randomAround(cx, cy, 200, 280, random),
    );
    link("self", "stat:turns", 0.5);
  }
  const sentence = firstSentence(memory.persona);
  if (memory.persona.trim() !== "" && sentence.length > 4) {
    const label = sentence.length > 38 ? `${sentence.slice(0, 36)}…` : sentence;
    add({ id: "stat:persona", label, kind: "stat", r: 12 }, randomAround(cx, cy, 200, 280, random));
    link("self", "stat:persona", 0.5);
  }
  return nodes.length > 1 ? { nodes, edges } : { nodes: [], edges: [] };
}

/** Reads the memory (after a pull when signed in); an empty graph on any failure. */
export async function buildMemoryGraph(cx: number, cy: number): Promise<{ nodes: GraphNode[]; edges: GraphEdge[] }> {
  const token = getAccessToken();
  if (token) await pullMemoryContext(token).catch(() => {});
  try {
    const [profile, entities, relationships, turns, persona] = await Promise.all([
      getProfile(),
      allEntities(),
      allRelationships(),
      newestConversations(TURNS_READ),
      getPersonaAddendum(),
    ]);
    if (profile === null || typeof profile !== "object" || Array.isArray(profile)) return { nodes: [], edges: [] };
    return graphFromMemory({ profile, entities, relationships, turns: turns.length, persona }, cx, cy);
  } catch {
    return { nodes: [], edges: [] };
  }
}

/** Changes the velocities by f along (ux, uy) for a and against it for b; a fixed node stays. */
function pushApart(a: GraphNode, b: GraphNode, ux: number, uy: number, f: number): void {
  if (!a.fixed) {
    a.vx += ux * f;
    a.vy += uy * f;
  }
  if (!b.fixed) {
    b.vx -= ux * f;
    b.vy -= uy * f;
  }
}

/** One step of the simulation: every pair repels, edges pull towards their rest length, all drift to the centre. */
export function stepLayout(nodes: GraphNode[], edges: readonly GraphEdge[], centreX: number, centreY: number): void {
  const L = GRAPH_LAYOUT;
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      const a = nodes[i]!;
      const b = nodes[j]!;
      let dx = a.x - b.x;
      let dy = a.y - b.y;
      let d = Math.hypot(dx, dy);
      if (d === 0) {
        // Two nodes on one point: pushed apart as if 1 unit away, along a direction of their own.
        d = 1;
        dx = i - j;
        dy = 0;
      }
      const length = Math.hypot(dx, dy);
      pushApart(a, b, dx / length, dy / length, L.repulsion / (d * d));
    }
  }
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const e of edges) {
    const a = byId.get(e.a);
    const b = byId.get(e.b);
    if (!a || !b) continue;
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const d = Math.hypot(dx, dy) || 1;
    // From a towards b: a negative push pulls them together.
    pushApart(a, b, -dx / d, -dy / d, -(d - L.restLength) * L.stiffness * e.strength);
  }
  for (const n of nodes) {
    if (n.fixed) continue;
    n.vx = (n.vx + (centreX - n.x) * L.centrePull) * L.damping;
    n.vy = (n.vy + (centreY - n.y) * L.centrePull) * L.damping;
    n.x += n.vx;
    n.y += n.vy;
  }
}

/** The camera that shows every node with room for its label, never enlarged past 1. */
export function fitView(nodes: readonly GraphNode[], width: number, height: number): GraphView {
  if (nodes.length === 0) return { scale: 1, tx: 0, ty: 0 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const n of nodes) {
    const pad = n.r + 28;
    minX = Math.min(minX, n.x - pad);
    minY = Math.min(minY, n.y - pad);
    maxX = Math.max(maxX, n.x + pad);
    maxY = Math.max(maxY, n.y + pad);
  }
  const scale = Math.min(1, Math.min(width / (maxX - minX), height / (maxY - minY)) * 0.88);
  return { scale, tx: width / 2 - ((minX + maxX) / 2) * scale, ty: height / 2 - ((minY + maxY) / 2) * scale };
}

/** Moves the camera 6 % of the way to where it should be. */
export function easeView(view: GraphView, target: GraphView): GraphView {
  return {
    scale: view.scale + (target.scale - view.scale) * 0.06,
    tx: view.tx + (target.tx - view.tx) * 0.06,
    ty: view.ty + (target.ty - view.ty) * 0.06,
  };
}

/** The first node, in list order, whose centre is closer to the pointer than its radius + 10. */
export function nodeAt(
  nodes: readonly GraphNode[],
  view: GraphView,
  screenX: number,
  screenY: number,
): GraphNode | null {
  const x = (screenX - view.tx) / view.scale;
  const y = (screenY - view.ty) / view.scale;
  return nodes.find((n) => Math.hypot(n.x - x, n.y - y) < n.r + 10) ?? null;
}

const FONT = "system-ui, -apple-system, sans-serif";
const shortLabel = (label: string) => (label.length > 22 ? `${label.slice(0, 20)}…` : label);

/** Draws one frame; pixel sizes are divided by the camera's scale so they stay the same on screen. */
export function drawGraph(
  ctx: CanvasRenderingContext2D,
  nodes: readonly GraphNode[],
  edges: readonly GraphEdge[],
  view: GraphView,
  hovered: string | null,
  seconds: number,
  size: { width: number; height: number },
): void {
  ctx.clearRect(0, 0, size.width, size.height);
  ctx.save();
  ctx.translate(view.tx, view.ty);
  ctx.scale(view.scale, view.scale);
  const px = (n: number) => n / view.scale;
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const e of edges) {
    const a = byId.get(e.a);
    const b = byId.get(e.b);
    if (!a || !b) continue;
    const lit = hovered === e.a || hovered === e.b;
    ctx.strokeStyle = `rgba(255,255,255,${(lit ? 0.2 : 0.05) * e.strength})`;
    ctx.lineWidth = px(lit ? 1.2 : 0.5);
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
    ctx.stroke();
  }
  for (const n of nodes) {
    const colour = NODE_COLORS[n.kind];
    const isHovered = hovered === n.id;
    const r = n.kind === "self" ? n.r * (1 + Math.sin(seconds * 1.9) * 0.05) : n.r;
    if (isHovered) {
      ctx.strokeStyle = `${colour}33`;
      ctx.lineWidth = px(2);
      ctx.beginPath();
      ctx.arc(n.x, n.y, r + 8, 0, Math.PI * 2);
      ctx.stroke();
    }
    ctx.shadowColor = colour;
    ctx.shadowBlur = px(isHovered ? 32 : 20);
    ctx.globalAlpha = isHovered ? 0.92 : n.kind === "self" ? 0.9 : 0.65;
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.arc(n.x, n.y, r, 0, Math.PI * 2);
    ctx.fill();
    ctx.shadowBlur = 0;
    ctx.globalAlpha = 1;
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    ctx.font = n.kind === "self" ? `500 ${px(12)}px ${FONT}` : `400 ${px(10)}px ${FONT}`;
    ctx.fillStyle = isHovered ? "#ffffff" : "rgba(255,255,255,0.6)";
    ctx.fillText(shortLabel(n.label), n.x, n.y + r + 5);
    if (isHovered && n.sublabel) {
      ctx.font = `300 ${px(9)}px ${FONT}`;
      ctx.fillStyle = "rgba(255,255,255,0.35)";
      ctx.fillText(n.sublabel, n.x, n.y + r + 18);
    }
  }
  ctx.restore();
}
