import { Suspense, useEffect, useState, type RefObject } from "react";
import type { ParticleOrbProps } from "../../../lib/body/particle-orb.tsx";
import { LazyParticleOrb } from "../../../lib/ui/lazy.ts";

// The body and its renderer are their own chunk, as on the home page; without it the screen still works.

/** The ref's value, read once per animation frame; a render happens only when it changed. */
export function useSampledRef(ref: RefObject<number | null | undefined>): number {
  const [value, setValue] = useState(0);
  useEffect(() => {
    let frame = 0;
    let last = 0;
    const sample = () => {
      const next = ref.current ?? 0;
      if (next !== last) {
        last = next;
        setValue(next);
      }
      frame = requestAnimationFrame(sample);
    };
    frame = requestAnimationFrame(sample);
    return () => cancelAnimationFrame(frame);
  }, [ref]);
  return value;
}

export interface AmplitudeOrbProps extends Omit<ParticleOrbProps, "amplitude"> {
  ampRef: RefObject<number | null | undefined>;
}

/** The particle body driven by the live amplitude, without re-rendering the screen each frame. */
export function AmplitudeOrb({ ampRef, ...props }: AmplitudeOrbProps) {
  const amplitude = useSampledRef(ampRef);
  return (
    <Suspense fallback={null}>
      <LazyParticleOrb {...props} amplitude={amplitude} />
    </Suspense>
  );
}
