import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY } from "../session-keys.ts";
import { storeTokens } from "../token-store.ts";
import { SHAPE_CACHE_LIMIT, readCachedShape, writeCachedShape } from "./shape-cache.ts";

const cachedWords = () =>
  Object.keys(localStorage)
    .filter((key) => key.startsWith("orva_shape_v1_"))
    .map((key) => key.slice("orva_shape_v1_".length))
    .sort();

describe("shape cache", () => {
  it("keeps a fetched cloud under its word as a JSON list", () => {
    expect(writeCachedShape("butterfly", Float32Array.from([0.5, 1, -2]))).toBe(true);
    expect(localStorage.getItem("orva_shape_v1_butterfly")).toBe("[0.5,1,-2]");
    expect(readCachedShape("butterfly")).toEqual([0.5, 1, -2]);
  });

  it.each([
    ["absent", null],
    ["not JSON", "[1,2"],
    ["not a list", '{"positions":[1,2,3]}'],
  ])("a cloud that is %s reads as a miss", (_, stored) => {
    if (stored !== null) localStorage.setItem("orva_shape_v1_rocket", stored);
    expect(readCachedShape("rocket")).toBeNull();
  });

  it("the 25th word evicts the least recently used one", () => {
    const words = Array.from({ length: SHAPE_CACHE_LIMIT }, (_, i) => `word${i}`);
    for (const word of words) writeCachedShape(word, [1, 2, 3]);
    readCachedShape("word0"); // used again: now word1 is the oldest
    writeCachedShape("word0", [4, 5, 6]); // rewriting a word adds nothing
    expect(cachedWords()).toHaveLength(24);
    writeCachedShape("newcomer", [7, 8, 9]);
    expect(cachedWords()).toHaveLength(24);
    expect(cachedWords()).not.toContain("word1");
    expect(cachedWords()).toContain("word0");
    expect(cachedWords()).toContain("newcomer");
  });

  it("words cached without a recorded use are evicted first", () => {
    localStorage.setItem("orva_shape_v1_legacy", "[1,2,3]");
    for (let i = 0; i < SHAPE_CACHE_LIMIT; i++) writeCachedShape(`word${i}`, [1, 2, 3]);
    expect(cachedWords()).not.toContain("legacy");
    expect(cachedWords()).toHaveLength(24);
  });

  it("a cloud that would leave no room for the sign-in tokens is a miss, and the tokens stay writable", () => {
    // jsdom's storage holds 5,000,000 code units of keys and values. Leave
    // room for the cloud and its recency entry with 100 units to spare: the
    // tokens would fit without the cloud, but not beside it.
    const cloud = Array.from({ length: 2000 }, () => 1.2345);
    const cloudRoom =
      "orva_shape_v1_heart".length + JSON.stringify(cloud).length + "orva_shape_order".length + '["heart"]'.length;
    localStorage.setItem("filler", "x".repeat(5_000_000 - "filler".length - cloudRoom - 100));
    expect(writeCachedShape("heart", cloud)).toBe(false);
    expect(readCachedShape("heart")).toBeNull();

    const access = `${"h".repeat(40)}.${"p".repeat(1200)}.${"s".repeat(40)}`;
    storeTokens(access, "r".repeat(600));
    expect(localStorage.getItem(ACCESS_TOKEN_KEY)).toBe(access);
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBe("r".repeat(600));
  });

  it("a word rewritten into a full storage drops its older copy", () => {
    writeCachedShape("heart", [1, 2, 3]);
    localStorage.setItem("filler", "x".repeat(4_990_000 - 20));
    expect(
      writeCachedShape(
        "heart",
        Array.from({ length: 5000 }, () => 0.123456),
      ),
    ).toBe(false);
    expect(readCachedShape("heart")).toBeNull();
  });
});
