import { render, screen } from "@testing-library/react";
import { lazy, Suspense } from "react";

describe("ParticleOrb without WebGL", () => {
  it("logs once, draws nothing, never throws, and the page goes on", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const frames = vi.spyOn(window, "requestAnimationFrame");
    const ParticleOrb = lazy(() => import("./particle-orb.tsx"));
    const { container, rerender } = render(
      <Suspense fallback={null}>
        <ParticleOrb state="speaking" particleCount={500} />
        <p>the page</p>
      </Suspense>,
    );
    expect(await screen.findByText("the page")).toBeInTheDocument();
    expect(container.querySelector("canvas")).not.toBeNull();
    rerender(
      <Suspense fallback={null}>
        <ParticleOrb state="thinking" shape="heart" color={[1, 0, 0]} particleCount={500} />
        <p>the page</p>
      </Suspense>,
    );
    expect(getContext).toHaveBeenCalledWith("webgl", { alpha: true, premultipliedAlpha: false });
    expect(error.mock.calls).toEqual([["ParticleOrb: WebGL not supported"]]);
    expect(frames).not.toHaveBeenCalled();
  });

  it("exports the animation names with the body", async () => {
    const orb = await import("./particle-orb.tsx");
    expect(orb.ANIMATION_NAMES.has("tornado")).toBe(true);
    expect(orb.ANIMATION_NAMES.size).toBe(9);
  });
});
