// The companion's body: a WebGL cloud of glowing particles that springs
// toward its form and moves with the voice state. Loaded lazily by its users.
import { useEffect, useRef } from "react";
import type { VoiceState } from "../voice-state.tsx";
import { animatorFor } from "./animations.ts";
import type { Vec3 } from "./cloud.ts";
import { DEFAULT_PARTICLE_COUNT, applyForm, isCustomForm, startBody, stepBody, type BodyState } from "./motion.ts";
import { createOrbRenderer } from "./renderer.ts";
import { DEFAULT_BODY_COLOR } from "./words.ts";

export { ANIMATION_NAMES } from "./animations.ts";

export type OrbState = VoiceState;

export interface ParticleOrbProps {
  state?: VoiceState;
  amplitude?: number;
  particleCount?: number;
  className?: string;
  /** Accepted from pages on light backgrounds; the body draws on its own black either way. */
  lightBackground?: boolean;
  shape?: string;
  customPositions?: Float32Array | number[];
  color?: readonly [number, number, number];
  animation?: string;
  shapeLoading?: boolean;
}

interface LiveProps {
  state: VoiceState;
  amplitude: number;
  shapeLoading: boolean;
  shape: string | undefined;
  customPositions: ArrayLike<number> | undefined;
  animation: string | undefined;
}

export default function ParticleOrb({
  state = "idle",
  amplitude = 0,
  particleCount = DEFAULT_PARTICLE_COUNT,
  className = "absolute inset-0",
  shape,
  customPositions,
  color,
  animation,
  shapeLoading = false,
}: ParticleOrbProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const bodyRef = useRef<BodyState | null>(null);
  const live = useRef<LiveProps>({ state, amplitude, shapeLoading, shape, customPositions, animation });
  // Survives a rebuild and the removal of the property: the last colour stays.
  const colorTarget = useRef<Vec3>(color ?? DEFAULT_BODY_COLOR);

  useEffect(() => {
    live.current = { state, amplitude, shapeLoading, shape, customPositions, animation };
  });

  const [red, green, blue] = color ?? [];
  useEffect(() => {
    if (red !== undefined && green !== undefined && blue !== undefined) colorTarget.current = [red, green, blue];
  }, [red, green, blue]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const { shape: firstShape, customPositions: firstCloud } = live.current;
    const body = startBody(particleCount, colorTarget.current, firstShape, firstCloud);
    const renderer = createOrbRenderer(canvas, body);
    if (!renderer) return;
    bodyRef.current = body;

    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => renderer.resize());
    observer?.observe(canvas);

    let frame = 0;
    const onFrame = (now: number) => {
      frame = requestAnimationFrame(onFrame);
      const props = live.current;
      const animator = animatorFor(props.animation);
      stepBody(
        body,
        {
          state: props.state,
          amplitude: props.amplitude,
          shapeLoading: props.shapeLoading,
          animator,
          customForm: isCustomForm(props.shape, props.customPositions, animator),
          colorTarget: colorTarget.current,
        },
        now,
      );
      renderer.draw(body);
    };
    frame = requestAnimationFrame(onFrame);

    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      renderer.dispose();
      if (bodyRef.current === body) bodyRef.current = null;
    };
  }, [particleCount]);

  useEffect(() => {
    if (bodyRef.current) applyForm(bodyRef.current, shape, customPositions);
  }, [shape, customPositions]);

  return <canvas ref={canvasRef} className={className} style={{ display: "block", width: "100%", height: "100%" }} />;
}
