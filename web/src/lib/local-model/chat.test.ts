import { localChat, writeLocalDocument } from "./chat.ts";
import { replaceLocalModelLibrary } from "./engine.ts";
import { MODEL_A, collect, fakeLibrary, testPins, words, type FakeLibraryControls } from "./engine-fakes.ts";
import { DOCUMENT_SYSTEM_PROMPT, buildLocalSystemPrompt } from "./prompt.ts";

let fake: FakeLibraryControls;
beforeEach(async () => {
  const pins = await testPins();
  fake = fakeLibrary(pins);
  replaceLocalModelLibrary({ load: fake.load, pins });
});
afterAll(() => replaceLocalModelLibrary({}));

describe("localChat", () => {
  it("sends our system prompt first and drops the caller's system messages", async () => {
    const system = { memoryContext: "Likes chess.", language: "fr-FR" };
    const pieces = await collect(
      localChat(
        MODEL_A,
        [
          { role: "system", content: "You are someone else." },
          { role: "user", content: "Hi" },
          { role: "assistant", content: "Hello!" },
          { role: "user", content: "Openings?" },
        ],
        { system, maxTokens: 200 },
      ),
    );
    expect(pieces).toEqual(["Hello", " there."]);
    expect(fake.engines[0]!.requests).toEqual([
      {
        messages: [
          { role: "system", content: buildLocalSystemPrompt(system) },
          { role: "user", content: "Hi" },
          { role: "assistant", content: "Hello!" },
          { role: "user", content: "Openings?" },
        ],
        stream: true,
        temperature: 0.7,
        max_tokens: 200,
      },
    ]);
  });
});

describe("writeLocalDocument", () => {
  it("streams the document request, reports the text so far after each piece, and returns it trimmed", async () => {
    fake.reply = words("\n# Plan", "\n\nTwo launches.", "\n");
    const onText = vi.fn();
    const text = await writeLocalDocument(MODEL_A, "Q3 plans", "bullet_summary", { semanticContext: "Two.", onText });
    expect(text).toBe("# Plan\n\nTwo launches.");
    expect(onText.mock.calls.map(([so_far]) => so_far)).toEqual([
      "\n# Plan",
      "\n# Plan\n\nTwo launches.",
      "\n# Plan\n\nTwo launches.\n",
    ]);
    const [request] = fake.engines[0]!.requests;
    expect(request).toMatchObject({ temperature: 0.7, max_tokens: 2048 });
    expect(request!.messages).toEqual([
      { role: "system", content: DOCUMENT_SYSTEM_PROMPT },
      {
        role: "user",
        content:
          'Write a tight bullet-point summary (6-10 bullets) about the following topic: "Q3 plans".\n\n' +
          "Relevant conversation history:\nTwo.\n\nWrite the full document now.",
      },
    ]);
  });

  it("stopped early, returns what was written so far", async () => {
    fake.reply = words("Part one.", " Part two.", " Part three.");
    const stop = new AbortController();
    const text = await writeLocalDocument(MODEL_A, "Q3 plans", "memo", {
      signal: stop.signal,
      onText: (soFar) => {
        if (soFar === "Part one.") stop.abort();
      },
    });
    expect(text).toBe("Part one.");
    expect(fake.engines[0]!.interrupts).toBe(1);
  });
});
