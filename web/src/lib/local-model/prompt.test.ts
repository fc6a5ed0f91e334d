import { BODY_CONTROL_PROMPT, buildLocalSystemPrompt, documentRequest } from "./prompt.ts";

const parts = (prompt: string) => prompt.split("\n\n");

describe("buildLocalSystemPrompt", () => {
  it("gives persona, offline notice and body control alone for an empty context", () => {
    const prompt = parts(buildLocalSystemPrompt({}));
    expect(prompt).toHaveLength(3);
    expect(prompt[0]).toMatch(/^You are Orva, a warm, direct, brilliant AI companion\..*instead\.$/);
    expect(prompt[1]).toMatch(/^You are running entirely on this device, offline\..*already know\.$/);
    expect(prompt[2]).toBe(BODY_CONTROL_PROMPT);
    expect(BODY_CONTROL_PROMPT.split("\n")).toHaveLength(5);
  });

  it("adds every part that applies, in order, trimmed", () => {
    const prompt = parts(
      buildLocalSystemPrompt({
        profile: { name: "Ada", city: "Lyon" },
        patternContext: "  Usually talks in the evening.  ",
        memoryContext: "\nLikes chess.\n",
        semanticContext: "  Asked about openings last week. ",
        language: "de-DE",
      }),
    );
    expect(prompt.slice(3)).toEqual([
      "What you know about the person: name: Ada; city: Lyon.",
      "Usually talks in the evening.",
      "Likes chess.",
      "Relevant earlier moments:\nAsked about openings last week.",
      "Reply in the user's language (de-DE).",
    ]);
  });

  it.each([
    ["an empty fact is left out", { name: "Ada", city: "  " }, "What you know about the person: name: Ada."],
    ["only empty facts give no line", { name: "", city: " " }, null],
    [
      "facts that are not texts are left out",
      { age: 41, pets: ["cat"], name: "Ada" },
      "What you know about the person: name: Ada.",
    ],
    ["no facts give no line", {}, null],
  ])("profile: %s", (_, profile, line) => {
    const prompt = parts(buildLocalSystemPrompt({ profile }));
    expect(prompt[3]).toBe(line ?? undefined);
  });

  it.each([
    ["en-GB", null],
    ["EN-us", null],
    ["en", null],
    ["", null],
    ["de-DE", "Reply in the user's language (de-DE)."],
    ["ja", "Reply in the user's language (ja)."],
  ])("language %j", (language, line) => {
    const prompt = parts(buildLocalSystemPrompt({ language }));
    expect(prompt[3]).toBe(line ?? undefined);
  });

  it("leaves blank contexts out", () => {
    expect(
      parts(buildLocalSystemPrompt({ patternContext: " ", memoryContext: "\n", semanticContext: "" })),
    ).toHaveLength(3);
  });
});

describe("documentRequest", () => {
  it.each([
    ["memo", "Write a concise professional memo"],
    [
      "research_paper",
      "Write a structured research paper with Abstract, Introduction, Analysis, and Conclusion sections",
    ],
    ["meeting_notes", "Write clear meeting notes with a Summary and Action Items"],
    ["bullet_summary", "Write a tight bullet-point summary (6-10 bullets)"],
    ["poem", "Write a concise professional memo"],
    ["constructor", "Write a concise professional memo"],
  ])("%s opens with its instruction", (type, instruction) => {
    expect(documentRequest("Q3 plans", type)).toBe(
      `${instruction} about the following topic: "Q3 plans".\n\nWrite the full document now.`,
    );
  });

  it("puts the conversation history between topic and closing line", () => {
    expect(documentRequest("Q3 plans", "memo", "We agreed on two launches.")).toBe(
      'Write a concise professional memo about the following topic: "Q3 plans".\n\n' +
        "Relevant conversation history:\nWe agreed on two launches.\n\nWrite the full document now.",
    );
  });
});
