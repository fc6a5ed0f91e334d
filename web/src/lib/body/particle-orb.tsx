// Smallest working body until the particle renderer lands: the canvas the
// callers lay out, with the props they pass.
export type OrbState = "idle" | "listening" | "thinking" | "speaking";

export interface ParticleOrbProps {
  state?: OrbState;
  amplitude?: number;
  particleCount?: number;
  className?: string;
  lightBackground?: boolean;
  shape?: string;
  customPositions?: Float32Array | number[];
  color?: [number, number, number];
  animation?: string;
  shapeLoading?: boolean;
}

export const ANIMATION_NAMES: readonly string[] = [];

export default function ParticleOrb({ className = "absolute inset-0" }: ParticleOrbProps) {
  return <canvas className={className} style={{ display: "block", width: "100%", height: "100%" }} />;
}
