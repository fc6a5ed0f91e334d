// What the on-device model is told: it has no server-side persona or tools, so
// the page writes the whole system prompt itself.
import type { ProfileFacts } from "../memory/profile.ts";

export interface LocalPromptContext {
  profile?: ProfileFacts;
  patternContext?: string;
  memoryContext?: string;
  semanticContext?: string;
  language?: string;
}

const PERSONA =
  "You are Orva, a warm, direct, brilliant AI companion. You speak like a trusted friend who happens to know everything. Default to 1-2 sentences unless more is genuinely needed. No markdown, no lists, no bullet points, no emojis. Natural spoken language only, because your replies are read aloud. Never use em dashes; use commas or periods instead.";

const OFFLINE_NOTICE =
  "You are running entirely on this device, offline. You have no tools, no web access, and cannot send messages or read external accounts. If asked to do something that needs the internet or an account, say briefly that you cannot do that while running on-device, and help with what you can from what you already know.";

export const BODY_CONTROL_PROMPT = [
  "You have a visual body: a cloud of light particles that morph into shapes. Weave these control tags directly into your text. They are stripped before the words are spoken and are invisible to the user.",
  "- [shape:X] morphs the body into X. Built-in instant shapes: sphere, cube, cylinder, cone, torus, ring, disc, plane, tetrahedron, octahedron, icosahedron, dna, helix, spiral, shell, mobius, torus_knot, trefoil, heart, diamond, star, wave, grid, spring. For any concrete noun (rocket, bird, mountain, tree, heart, crown, brain, atom, …) emit [shape:noun] and it is synthesized. Change shape as a story or explanation progresses.",
  "- [anim:X] starts a procedural animation; [anim:none] stops it. Options: tornado, tornado_sphere, vortex, orbit, wave, pulse, spiral, fluid.",
  "- [emotion:X] sets the orb color once, at the very start of your reply. Options: calm, curious, excited, warm, intense, joyful, playful, melancholy, focused, serene, empathetic, surprised, tender, energized.",
  "Never announce or describe what the body is doing.",
].join("\n");

function profileLine(profile: ProfileFacts | undefined): string | null {
  const facts = Object.entries(profile ?? {}).filter(
    (entry): entry is [string, string] => typeof entry[1] === "string" && entry[1].trim() !== "",
  );
  if (facts.length === 0) return null;
  return `What you know about the person: ${facts.map(([key, value]) => `${key}: ${value}`).join("; ")}.`;
}

function filled(text: string | undefined): string | null {
  const trimmed = text?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}

export function buildLocalSystemPrompt(context: LocalPromptContext): string {
  const semantic = filled(context.semanticContext);
  const language = filled(context.language);
  const parts = [
    PERSONA,
    OFFLINE_NOTICE,
    BODY_CONTROL_PROMPT,
    profileLine(context.profile),
    filled(context.patternContext),
    filled(context.memoryContext),
    semantic === null ? null : `Relevant earlier moments:\n${semantic}`,
    language === null || language.slice(0, 2).toLowerCase() === "en"
      ? null
      : `Reply in the user's language (${context.language}).`,
  ];
  return parts.filter((part) => part !== null).join("\n\n");
}

export const DOCUMENT_SYSTEM_PROMPT =
  "You are a professional document writer. Write clearly, concisely, and in Markdown. Do not add preamble or meta-commentary.";

export const DOCUMENT_INSTRUCTIONS: Readonly<Record<string, string>> = {
  memo: "Write a concise professional memo",
  research_paper: "Write a structured research paper with Abstract, Introduction, Analysis, and Conclusion sections",
  meeting_notes: "Write clear meeting notes with a Summary and Action Items",
  bullet_summary: "Write a tight bullet-point summary (6-10 bullets)",
};

export function documentRequest(topic: string, type: string, semanticContext?: string): string {
  const instruction = Object.hasOwn(DOCUMENT_INSTRUCTIONS, type)
    ? DOCUMENT_INSTRUCTIONS[type]
    : DOCUMENT_INSTRUCTIONS.memo;
  const history = semanticContext ? `\n\nRelevant conversation history:\n${semanticContext}` : "";
  return `${instruction} about the following topic: "${topic}".${history}\n\nWrite the full document now.`;
}
