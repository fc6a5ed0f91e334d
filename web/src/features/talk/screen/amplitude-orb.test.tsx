import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useSampledRef } from "./amplitude-orb.tsx";

describe("useSampledRef", () => {
  afterEach(() => vi.restoreAllMocks());

  it("renders only when the sampled value changed, and reads an unset value as 0", () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
    const ref: { current: number | null } = { current: null };
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useSampledRef(ref);
    });
    const tick = () => act(() => frames.shift()?.(0));
    expect(result.current).toBe(0);
    tick();
    tick();
    const settled = renders;
    ref.current = 0.4;
    tick();
    expect(result.current).toBe(0.4);
    expect(renders).toBe(settled + 1);
    tick();
    tick();
    expect(renders).toBe(settled + 1);
  });
});
