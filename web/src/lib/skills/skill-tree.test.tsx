import { fireEvent, render } from "@testing-library/react";
import { SkillTree, wedgeRadius } from "./skill-tree.tsx";

const segments = (root: HTMLElement) => Array.from(root.querySelectorAll("[data-skill]"));
const labels = (root: HTMLElement) => Array.from(root.querySelectorAll("[data-ring] text")).map((t) => t.textContent);
const caption = (root: HTMLElement) => root.querySelector("[data-caption] text")?.textContent ?? null;
const wedge = (root: HTMLElement, name: string) =>
  Array.from(root.querySelectorAll("[data-wedge]")).find((w) => w.getAttribute("data-wedge") === name)!;

describe("skill tree", () => {
  it("rings all 287 entries unlabelled, a focused category's children labelled, and resets from wedge and centre", () => {
    const onBackgroundClick = vi.fn();
    const { container } = render(<SkillTree onBackgroundClick={onBackgroundClick} />);
    expect(segments(container)).toHaveLength(287);
    expect(labels(container)).toEqual([]);

    fireEvent.click(wedge(container, "Social"));
    expect(segments(container)).toHaveLength(22);
    expect(labels(container)).toHaveLength(22);
    expect(labels(container)[0]).toBe("Collaboration");
    expect(container.querySelector("svg")!.textContent).toContain("tap to reset");

    fireEvent.click(wedge(container, "Entertainment & Recreation"));
    expect(segments(container)).toHaveLength(7);
    fireEvent.click(wedge(container, "Entertainment & Recreation"));
    expect(segments(container)).toHaveLength(287);

    fireEvent.click(wedge(container, "Physical"));
    fireEvent.click(container.querySelector("[data-centre]")!);
    expect(segments(container)).toHaveLength(287);
    expect(onBackgroundClick).toHaveBeenCalledTimes(5);
  });

  it("lights both segments of a name in two categories, whatever its case in the owned set", () => {
    const onSkillClick = vi.fn();
    const onBackgroundClick = vi.fn();
    const { container } = render(
      <SkillTree
        userSkillNames={new Set(["writing"])}
        onSkillClick={onSkillClick}
        onBackgroundClick={onBackgroundClick}
      />,
    );
    const owned = Array.from(container.querySelectorAll("[data-owned]"));
    expect(owned.map((s) => s.getAttribute("data-category"))).toEqual(["Creative", "Linguistic"]);
    expect(owned.map((s) => s.getAttribute("opacity"))).toEqual(["0.95", "0.95"]);
    fireEvent.click(owned[1]!);
    expect(onSkillClick).toHaveBeenCalledWith("Writing", "Linguistic");
    expect(onBackgroundClick).not.toHaveBeenCalled();
  });

  it("captions the hovered skill or category", () => {
    const { container } = render(<SkillTree userSkillNames={new Set(["grit"])} />);
    expect(caption(container)).toBeNull();
    fireEvent.mouseEnter(wedge(container, "Physical"));
    expect(caption(container)).toBe("Physical (16 skills)");
    fireEvent.mouseLeave(wedge(container, "Physical"));
    fireEvent.mouseEnter(container.querySelector('[data-skill="Grit"]')!);
    expect(caption(container)).toBe("Grit (in profile)");
    fireEvent.mouseEnter(container.querySelector('[data-skill="Humor"]')!);
    expect(caption(container)).toBe("Tap to explore: Humor");
  });

  it("reaches 70.55 for the smallest category and 105 for the largest", () => {
    expect(wedgeRadius(7)).toBeCloseTo(70.55, 10);
    expect(wedgeRadius(22)).toBeCloseTo(105, 10);
  });
});
