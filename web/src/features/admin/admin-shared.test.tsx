import { render } from "@testing-library/react";
import { Trend } from "./admin-shared.tsx";

describe("Trend", () => {
  it.each([
    [40, 50, "+25%", "text-emerald-400"],
    [50, 40, "20% down", "text-red-400"],
    [30, 30, "flat", "text-zinc-400"],
    [3, 2.99, "0% down", "text-red-400"],
    [0, 0, "--", "text-zinc-400"],
    [0, 5, "new", "text-emerald-400"],
    [3, 4, "+33%", "text-emerald-400"],
    [4, 2.5, "38% down", "text-red-400"],
  ])("from %s to %s shows %s", (prev, current, text, colour) => {
    const { container } = render(<Trend current={current} prev={prev} />);
    expect(container.textContent).toBe(text);
    expect(container.firstElementChild).toHaveClass(colour);
  });

  it.each([undefined, null])("shows nothing when the week before is %s", (prev) => {
    const { container } = render(<Trend current={5} prev={prev} />);
    expect(container).toBeEmptyDOMElement();
  });
});
