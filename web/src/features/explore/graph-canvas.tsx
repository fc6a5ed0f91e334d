// The canvas the memory graph lives on: built once, stepped and drawn every frame until unmount.
import { useEffect, useRef, useState } from "react";
import {
  buildMemoryGraph,
  drawGraph,
  easeView,
  fitView,
  nodeAt,
  stepLayout,
  type GraphEdge,
  type GraphNode,
  type GraphView,
} from "./memory-graph.ts";

export type GraphState = "building" | "empty" | "shown";

export interface GraphCanvasProps {
  /** Hover reacts only while the graph is the view in front. */
  interactive: boolean;
  label: string;
  onState: (state: GraphState) => void;
  onHover: (node: GraphNode | null) => void;
}

export function GraphCanvas({ interactive, label, onState, onHover }: GraphCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // Nodes, edges and camera live outside React's state: only the hovered node is render state.
  const graph = useRef<{ nodes: GraphNode[]; edges: GraphEdge[]; view: GraphView }>({
    nodes: [],
    edges: [],
    view: { scale: 1, tx: 0, ty: 0 },
  });
  const [hovered, setHovered] = useState<GraphNode | null>(null);
  const hoveredId = useRef<string | null>(null);
  const report = useRef({ onState, onHover });
  useEffect(() => {
    report.current = { onState, onHover };
  });

  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    let frame = 0;
    let gone = false;
    const box = element.getBoundingClientRect();
    report.current.onState("building");
    void buildMemoryGraph(box.width / 2, box.height / 2).then(({ nodes, edges }) => {
      if (gone) return;
      if (nodes.length <= 1) {
        report.current.onState("empty");
        return;
      }
      graph.current.nodes = nodes;
      graph.current.edges = edges;
      report.current.onState("shown");
      const ratio = Math.min(window.devicePixelRatio || 1, 2);
      const size = element.getBoundingClientRect();
      element.width = Math.round(size.width * ratio);
      element.height = Math.round(size.height * ratio);
      const ctx = element.getContext("2d");
      if (!ctx) return;
      const started = performance.now();
      const tick = () => {
        const { width, height } = element.getBoundingClientRect();
        const g = graph.current;
        stepLayout(g.nodes, g.edges, width / 2, height / 2);
        g.view = easeView(g.view, fitView(g.nodes, width, height));
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
        drawGraph(ctx, g.nodes, g.edges, g.view, hoveredId.current, (performance.now() - started) / 1000, {
          width,
          height,
        });
        frame = requestAnimationFrame(tick);
      };
      frame = requestAnimationFrame(tick);
    });
    return () => {
      gone = true;
      cancelAnimationFrame(frame);
    };
  }, []);

  const hover = (node: GraphNode | null) => {
    if (node?.id === hoveredId.current) return;
    hoveredId.current = node?.id ?? null;
    setHovered(node);
    report.current.onHover(node);
  };
  return (
    <canvas
      ref={canvas}
      role="img"
      aria-label={label}
      className={`absolute inset-0 h-full w-full ${hovered ? "cursor-pointer" : ""}`}
      onMouseMove={(e) => {
        if (!interactive) return;
        const box = e.currentTarget.getBoundingClientRect();
        hover(nodeAt(graph.current.nodes, graph.current.view, e.clientX - box.left, e.clientY - box.top));
      }}
      onMouseLeave={() => hover(null)}
    />
  );
}
