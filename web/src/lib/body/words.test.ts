import { SHAPE_GENERATORS } from "./shapes.ts";
import { EMOTION_COLORS, SHAPE_ALIASES, singularize } from "./words.ts";

describe("singularize", () => {
  it.each([
    ["hearts", "heart"],
    ["butterflies", "butterfly"],
    ["wolves", "wolf"],
    ["boxes", "box"],
    ["waves", "wave"],
    ["foxes", "fox"],
    ["dishes", "dish"],
    ["churches", "church"],
    ["glasses", "glass"],
    ["glass", "glass"],
    ["cactus", "cactus"],
    ["bus", "bus"],
    ["gas", "gas"],
    ["pies", "pie"], // too short for the "ies" rule
    ["star", "star"],
  ])("%s → %s", (word, singular) => {
    expect(singularize(word)).toBe(singular);
  });
});

describe("shape words", () => {
  it("map 27 built-in shapes, each to itself, and every target can be drawn", () => {
    const targets = new Set(Object.values(SHAPE_ALIASES));
    expect(targets.size).toBe(27);
    for (const target of targets) {
      expect(SHAPE_ALIASES[target]).toBe(target);
      expect(Object.hasOwn(SHAPE_GENERATORS, target)).toBe(true);
    }
  });

  it.each([
    ["ball", "sphere"],
    ["doughnut", "torus"],
    ["pyramid_cone", "cone"],
    ["double_helix", "dna"],
    ["knot", "torus_knot"],
    ["crystal", "diamond"],
    ["infinity", "lemniscate"],
    ["dome", "hemisphere"],
    ["lattice", "grid"],
  ])("%s names the %s", (word, shape) => {
    expect(SHAPE_ALIASES[word]).toBe(shape);
  });

  it("tables answer nothing for words of the object prototype", () => {
    for (const word of ["constructor", "toString", "__proto__", "hasOwnProperty"]) {
      expect(SHAPE_ALIASES[word]).toBeUndefined();
      expect(EMOTION_COLORS[word]).toBeUndefined();
    }
  });

  it("the default colour is the body's own green", () => {
    expect(EMOTION_COLORS.default).toEqual([0.02, 0.18, 0.04]);
    expect(Object.keys(EMOTION_COLORS)).toHaveLength(15);
  });
});
