import { SKILL_CATEGORIES, SKILL_DESCRIPTIONS } from "./skill-taxonomy.ts";

const entries = SKILL_CATEGORIES.flatMap((c) => c.children);
const names = new Set(entries);

describe("skill taxonomy", () => {
  it("has 20 categories, 287 entries and 277 distinct names; the ten shared names stand in two categories", () => {
    expect(SKILL_CATEGORIES).toHaveLength(20);
    expect(entries).toHaveLength(287);
    expect(names.size).toBe(277);
    const twice = [...names].filter((n) => entries.filter((e) => e === n).length === 2).sort();
    expect(twice).toEqual(
      [
        "Budgeting",
        "Craftsmanship",
        "Flexibility",
        "Improvisation",
        "Mentoring",
        "Negotiation",
        "Networking",
        "Resilience",
        "Time Management",
        "Writing",
      ].sort(),
    );
    for (const c of SKILL_CATEGORIES) expect(c.color).toMatch(/^#[0-9a-f]{6}$/);
  });

  it("describes every name exactly once in one plain sentence of 10 to 20 words", () => {
    expect(Object.keys(SKILL_DESCRIPTIONS).sort()).toEqual([...names].sort());
    const bad = Object.entries(SKILL_DESCRIPTIONS).filter(([, text]) => {
      const words = text.split(/\s+/).length;
      // A capital only at the start and one full stop, at the end.
      return words < 10 || words > 20 || !/^[A-Z][^A-Z.]*\.$/.test(text);
    });
    expect(bad).toEqual([]);
  });
});
