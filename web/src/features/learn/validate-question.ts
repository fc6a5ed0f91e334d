// The one check of a question that came from outside: a share code, a stored deck, the service.
import type { LearnQuestion } from "./grading.ts";
import { makeId } from "./schedule.ts";

const isText = (v: unknown): v is string => typeof v === "string";
const nonBlank = (v: unknown): v is string => isText(v) && v.trim() !== "";

/** A sound copy of the question under a new id, or null when it cannot be asked. */
export function validateImportedQuestion(value: unknown): LearnQuestion | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if ((v.kind !== "mcq" && v.kind !== "numeric" && v.kind !== "short") || !nonBlank(v.prompt)) return null;
  const base = { id: makeId("q"), prompt: v.prompt.trim(), ...(nonBlank(v.topic) ? { topic: v.topic.trim() } : {}) };
  if (v.kind === "mcq") {
    if (!Array.isArray(v.options)) return null;
    const options = v.options.filter(isText);
    if (options.length < 2) return null;
    if (typeof v.answer !== "number" || !Number.isInteger(v.answer) || v.answer < 0 || v.answer >= options.length)
      return null;
    return { ...base, kind: "mcq", options, answer: v.answer };
  }
  if (v.kind === "numeric") {
    const answer =
      typeof v.answer === "number" ? v.answer : isText(v.answer) && v.answer.trim() !== "" ? Number(v.answer) : NaN;
    if (!Number.isFinite(answer)) return null;
    const tolerance =
      typeof v.tolerance === "number" && Number.isFinite(v.tolerance) && v.tolerance >= 0 ? v.tolerance : 0;
    return { ...base, kind: "numeric", answer, tolerance };
  }
  if (!nonBlank(v.answer)) return null;
  const accept = Array.isArray(v.accept) ? v.accept.filter(nonBlank) : [];
  return { ...base, kind: "short", answer: v.answer.trim(), ...(accept.length > 0 ? { accept } : {}) };
}
