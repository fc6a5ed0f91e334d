// Body tags inside reply text: "[shape:X]", "[emotion:X]" and "[anim:X]".
//
// Usage: `stripBodyTags(text)` is pure and gives any text that is shown,
// spoken, stored or sent on without its tags. A streaming reader keeps the
// tail that may still become a tag with `holdBack(text)` (the ready part is
// handled now, the held part is put in front of the next delta), reads the
// acting tags of the ready part with `takeBodyTags`, which hands each tag's
// word to its callback (shapes first, then emotions, then animations) and
// gives the text with them replaced, then strips that.
import { lookup } from "../body/cloud.ts";
import { EMOTION_COLORS, DEFAULT_BODY_COLOR, singularize, type Rgb } from "../body/words.ts";

/** Any complete tag, as removed from text: the argument is anything but "]", even empty. */
const ANY_TAG = /\[(?:shape|anim|emotion):[^\]]*\]/gi;
/** A tag opened but never closed: it and everything after it. */
const UNCLOSED_TAG = /\[(?:shape|anim|emotion):[^\]]*$/i;
/** Shape tags act only on words of letters, digits, underscores and white space. */
const SHAPE_TAG = /\[shape:([\p{L}\p{N}_\s]+)\]/giu;
const EMOTION_TAG = /\[emotion:([^\]]+)\]/gi;
const ANIM_TAG = /\[anim:([^\]]+)\]/gi;
/** What a shape word left in the text may follow. */
const KEEPS_SHAPE_WORD = /[\p{L}\p{N}_,]/u;
const TAG_KINDS = ["shape", "anim", "emotion"];

/** Text after a "[" (no "]" in it) that can still grow into a tag: part of a kind word, or a kind word and ":". */
function canBecomeTag(inner: string): boolean {
  const colon = inner.indexOf(":");
  const kind = (colon === -1 ? inner : inner.slice(0, colon)).toLowerCase();
  return colon === -1 ? TAG_KINDS.some((k) => k.startsWith(kind)) : TAG_KINDS.includes(kind);
}

const ANIMATION_STOPS = new Set(["none", "stop", "off"]);

export function stripBodyTags(text: string): string;
export function stripBodyTags(text: string | null | undefined): string | null | undefined;
export function stripBodyTags(text: string | null | undefined): string | null | undefined {
  if (!text) return text;
  return text
    .replace(ANY_TAG, "")
    .replace(UNCLOSED_TAG, "")
    .replace(/[ \t]{2,}/g, " ")
    .replace(/ +(?=[,.;:!?])/g, "");
}

/**
 * Splits text into what can be handled now and the tail held back for the
 * next delta: from the first "[" after the last "]" that can still become a tag.
 * Any other bracket ("[2", "x[i") is ready at once.
 */
export function holdBack(text: string): { ready: string; held: string } {
  const afterLastClose = text.lastIndexOf("]") + 1;
  for (let at = text.indexOf("[", afterLastClose); at !== -1; at = text.indexOf("[", at + 1)) {
    if (canBecomeTag(text.slice(at + 1))) return { ready: text.slice(0, at), held: text.slice(at) };
  }
  return { ready: text, held: "" };
}

/** The shape word of a tag's argument: lower case, white space as "_", singular. */
export function shapeWord(argument: string): string {
  return singularize(argument.toLowerCase().trim().replace(/\s+/g, "_"));
}

/** The colour of an emotion word; the default colour for a word the table lacks. */
export function emotionColor(argument: string): Rgb {
  return lookup(EMOTION_COLORS, argument.toLowerCase().trim()) ?? DEFAULT_BODY_COLOR;
}

/** The animation a tag asks for: a name, null to stop, or undefined for a name that changes nothing. */
export function animationRequest(argument: string, known: ReadonlySet<string>): string | null | undefined {
  const name = argument.toLowerCase().trim().replace(/\s+/g, "_");
  if (ANIMATION_STOPS.has(name)) return null;
  return known.has(name) ? name : undefined;
}

export interface BodyTagHandlers {
  shape(word: string): void;
  emotion(color: Rgb): void;
  /** A name, or null to stop the animation. */
  animation(name: string | null): void;
}

/**
 * Acts on every tag of a text, all shapes before all emotions before all
 * animations, and gives the text with those tags replaced: a shape tag right
 * after a letter, digit, underscore or comma leaves its word as written.
 * Tags that do not act (a shape word with a hyphen) stay for `stripBodyTags`.
 */
export function takeBodyTags(text: string, on: BodyTagHandlers, animations: ReadonlySet<string>): string {
  const shapes = text.replace(SHAPE_TAG, (_tag, argument: string, offset: number, whole: string) => {
    const word = shapeWord(argument);
    if (word !== "") on.shape(word);
    return offset > 0 && KEEPS_SHAPE_WORD.test(whole[offset - 1]!) ? argument.trim() : "";
  });
  const emotions = shapes.replace(EMOTION_TAG, (_tag, argument: string) => {
    on.emotion(emotionColor(argument));
    return "";
  });
  return emotions.replace(ANIM_TAG, (_tag, argument: string) => {
    const request = animationRequest(argument, animations);
    if (request !== undefined) on.animation(request);
    return "";
  });
}
