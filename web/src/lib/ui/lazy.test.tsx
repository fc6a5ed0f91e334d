import { act, render, screen } from "@testing-library/react";
import { Suspense, useEffect } from "react";
import { aheadChunk } from "./lazy.ts";

// A module whose arrival the test decides, and a part that counts its mounts.
function chunk() {
  let arrive!: () => void;
  let fail!: (error: Error) => void;
  let mounts = 0;
  function Part({ label }: { label: string }) {
    useEffect(() => void mounts++, []);
    return <p>{label}</p>;
  }
  const module = new Promise<{ default: typeof Part }>((resolve, reject) => {
    arrive = () => resolve({ default: Part });
    fail = reject;
  });
  const load = vi.fn(() => module);
  const ahead = aheadChunk("part", load, () => <p>left out</p>);
  return { ahead, load, arrive, fail, mounts: () => mounts };
}

const show = (Part: React.ComponentType<{ label: string }>, label: string) => (
  <Suspense fallback={<p>waiting</p>}>
    <Part label={label} />
  </Suspense>
);

describe("aheadChunk", () => {
  it("renders a module that arrived before the first render in that render, and fetches it once", async () => {
    const c = chunk();
    const ready = c.ahead.load();
    c.arrive();
    await ready;
    render(show(c.ahead.Component, "first"));
    expect(screen.getByText("first")).toBeInTheDocument();
    await c.ahead.load();
    expect(c.load).toHaveBeenCalledTimes(1);
  });

  it("keeps the part it mounted before the module arrived: later renders do not mount it again", async () => {
    const c = chunk();
    const view = render(show(c.ahead.Component, "one"));
    expect(screen.getByText("waiting")).toBeInTheDocument();
    await act(async () => {
      c.arrive();
      await c.ahead.load();
    });
    expect(await screen.findByText("one")).toBeInTheDocument();
    view.rerender(show(c.ahead.Component, "two"));
    expect(screen.getByText("two")).toBeInTheDocument();
    expect(c.mounts()).toBe(1);
  });

  it("settles its load on a failure, and the part shows its fallback", async () => {
    const c = chunk();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const ready = c.ahead.load();
    c.fail(new Error("gone"));
    await expect(ready).resolves.toBeUndefined();
    render(show(c.ahead.Component, "never"));
    expect(await screen.findByText("left out")).toBeInTheDocument();
    expect(errors).toHaveBeenCalledWith("[chunk] part failed to load:", expect.any(Error));
  });
});
