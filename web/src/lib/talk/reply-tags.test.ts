import { ANIMATION_NAMES } from "../body/animations.ts";
import { DEFAULT_BODY_COLOR, EMOTION_COLORS } from "../body/words.ts";
import { holdBack, stripBodyTags, takeBodyTags } from "./reply-tags.ts";

describe("stripBodyTags", () => {
  it.each([
    ["Hi  there , friend [anim:pulse]!", "Hi there, friend!"],
    ["Fine [shape:sp", "Fine "],
    ["Fine [shape:sp] then more [emotion:calm", "Fine then more "],
    ["[SHAPE:Cube]A[Emotion:]B[anim:wave\ndance]C", "ABC"],
    ["see [1] and [2", "see [1] and [2"],
    ["tabs\t\tand  spaces", "tabs and spaces"],
    ["line one\n\nline two", "line one\n\nline two"],
    ["really ?! yes ;", "really?! yes;"],
    ["[mood:happy] stays", "[mood:happy] stays"],
  ])("%j → %j", (text, stripped) => {
    expect(stripBodyTags(text)).toBe(stripped);
  });

  it.each([[""], [null], [undefined]])("gives %j back unchanged", (text) => {
    expect(stripBodyTags(text)).toBe(text);
  });
});

describe("holdBack", () => {
  it.each([
    ["Hello [sha", "Hello ", "[sha"],
    ["Hello [", "Hello ", "["],
    ["[Emotion:happy and on", "", "[Emotion:happy and on"],
    ["[emotion:a [b", "", "[emotion:a [b"],
    ["a [shape:x] b [an", "a [shape:x] b ", "[an"],
    ["x[i", "x[i", ""],
    ["see note [2", "see note [2", ""],
    ["[sh [x", "[sh [x", ""],
    ["[shapes", "[shapes", ""],
    ["[1] then [2", "[1] then [2", ""],
  ])("%j: ready %j, held %j", (text, ready, held) => {
    expect(holdBack(text)).toEqual({ ready, held });
  });
});

describe("takeBodyTags", () => {
  function take(text: string) {
    const seen: string[] = [];
    const rest = takeBodyTags(
      text,
      {
        shape: (word) => seen.push(`shape ${word}`),
        emotion: (color) => seen.push(`emotion ${color.join(",")}`),
        animation: (name) => seen.push(`anim ${name}`),
      },
      ANIMATION_NAMES,
    );
    return { rest, seen };
  }
  const color = (word: string) => `emotion ${EMOTION_COLORS[word]!.join(",")}`;

  it.each([
    ["[shape:Hearts]", "", ["shape heart"]],
    ["[shape:  big   ships ]", "", ["shape big_ship"]],
    ["a,[shape:Star]", "a,Star", ["shape star"]],
    ["a [shape:star]", "a ", ["shape star"]],
    ["[shape:t-rex]", "[shape:t-rex]", []],
    ["[emotion: JOYFUL ]", "", [color("joyful")]],
    ["[emotion:smug]", "", [`emotion ${DEFAULT_BODY_COLOR.join(",")}`]],
    ["[anim:wave dance]", "", ["anim wave_dance"]],
    ["[anim:OFF][anim:stop][anim:none]", "", ["anim null", "anim null", "anim null"]],
    ["[anim:moonwalk]", "", []],
    ["[anim:pulse] go [emotion:calm] on [shape:cube] now", " go  on  now", ["shape cube", color("calm"), "anim pulse"]],
  ])("%j leaves %j and acts %j", (text, rest, seen) => {
    expect(take(text)).toEqual({ rest, seen });
  });
});
