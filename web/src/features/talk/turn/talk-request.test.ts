import type { ConversationTurn } from "../../../lib/storage/records.ts";
import { emptyDesktopContextSlots } from "./desktop-context.ts";
import {
  buildMemoryContext,
  buildSemanticContext,
  buildTalkRequest,
  firstChars,
  mentionsScreen,
  type TalkRequestInputs,
} from "./talk-request.ts";

function inputs(over: Partial<TalkRequestInputs> = {}): TalkRequestInputs {
  return {
    signedIn: false,
    inferenceMode: "claude",
    history: [{ role: "user", content: "hello there" }],
    profile: {},
    patternContext: "",
    memoryContext: "",
    semanticContext: "",
    voiceEmotion: "calm",
    sessionId: "tab-1",
    shapeCatalog: [],
    documentTitles: [],
    desktop: emptyDesktopContextSlots(),
    isDesktopShell: false,
    askedText: "hello there",
    language: "en-GB",
    image: null,
    file: null,
    meetingTranscript: "",
    ...over,
  };
}

const FULL_DESKTOP = {
  activeWindow: "Editor — notes.txt",
  focusedText: "selected words",
  calendarContext: '[{"title":"Standup"}]',
  remindersContext: "[]",
  emailContext: '[{"from":"a@b"}]',
  batteryContext: '{"level":80}',
  focusModeContext: '{"on":false}',
  screenImage: "iVBORw0KGgo=",
  clipboardText: "copied",
};

describe("buildTalkRequest", () => {
  it("signed out, nothing optional: exactly the always-present keys, in order", () => {
    expect(JSON.stringify(buildTalkRequest(inputs()))).toBe(
      '{"messages":[{"role":"user","content":"hello there"}],"profile":{},"patternContext":"",' +
        '"memoryContext":"","semanticContext":"","userVoiceEmotion":"calm","session_id":"tab-1",' +
        '"location":null,"shapeCatalog":[],"userLanguage":"en-GB"}',
    );
  });

  it("signed in with everything present: all 26 keys in their order", () => {
    const request = buildTalkRequest(
      inputs({
        signedIn: true,
        inferenceMode: "or:x-ai/grok-4.3",
        history: [
          { role: "user", content: "first" },
          { role: "assistant", content: "  " },
          { role: "user", content: "what is this" },
        ],
        profile: { name: "Ada" },
        patternContext: "mornings",
        memoryContext: "[Recent conversations:\n]",
        semanticContext: "  1. x",
        voiceEmotion: "warm",
        shapeCatalog: [{ name: "butterfly" }],
        documentTitles: [{ id: "d1", title: "Plan", type: "document" }],
        desktop: FULL_DESKTOP,
        isDesktopShell: true,
        askedText: "what is this",
        image: { base64: "AAAA", mimeType: "image/jpeg", label: "Photo" },
        file: { name: "notes.md", content: "# Notes" },
        meetingTranscript: "You: hi",
      }),
    );
    expect(Object.keys(request)).toEqual([
      "provider",
      "model",
      "messages",
      "profile",
      "patternContext",
      "memoryContext",
      "semanticContext",
      "userVoiceEmotion",
      "session_id",
      "location",
      "shapeCatalog",
      "documentTitles",
      "activeWindow",
      "clipboardText",
      "screenImage",
      "isDesktopShell",
      "focusedText",
      "calendarContext",
      "remindersContext",
      "emailContext",
      "batteryContext",
      "focusModeContext",
      "userLanguage",
      "attachment",
      "fileContext",
      "meetingTranscript",
    ]);
    expect(request).toMatchObject({
      provider: "openrouter",
      model: "x-ai/grok-4.3",
      messages: [
        { role: "user", content: "first" },
        { role: "user", content: "what is this" },
      ],
      isDesktopShell: true,
      attachment: { base64: "AAAA", mimeType: "image/jpeg" },
      fileContext: "[File: notes.md]\n# Notes",
    });
    expect(request.attachment).not.toHaveProperty("label");
  });

  it.each([
    ["claude", "anthropic"],
    ["gemini", "google"],
    ["or:openai/gpt-5.5", "openrouter"],
    ["something-else", "anthropic"],
  ])("mode %s signed in sends provider %s, and a model only for or:", (mode, provider) => {
    const request = buildTalkRequest(inputs({ signedIn: true, inferenceMode: mode }));
    expect(request.provider).toBe(provider);
    expect("model" in request).toBe(mode.startsWith("or:"));
    expect("provider" in buildTalkRequest(inputs({ inferenceMode: mode }))).toBe(false);
  });

  it("cuts the clipboard to 2,000 and the meeting transcript to 8,000 characters", () => {
    const request = buildTalkRequest(
      inputs({
        desktop: { ...emptyDesktopContextSlots(), clipboardText: "c".repeat(5_000) },
        meetingTranscript: "m".repeat(10_000),
      }),
    );
    expect(request.clipboardText).toBe("c".repeat(2_000));
    expect(request.meetingTranscript).toBe("m".repeat(8_000));
  });

  it.each([
    ["what is this", true],
    ["hello there", false],
  ])("sends the screen image for %j: %s", (asked, sent) => {
    const request = buildTalkRequest(
      inputs({ askedText: asked, desktop: { ...emptyDesktopContextSlots(), screenImage: "PNG" } }),
    );
    expect("screenImage" in request).toBe(sent);
  });
});

describe("mentionsScreen", () => {
  it.each([
    ["What's on my SCREEN?", true],
    ["whats up", true],
    ["look at the chart", true],
    ["this", true],
    ["thistle seeds", false],
    ["screens", false],
    ["hello there", false],
    ["what’s that", true], // typographic apostrophe: "that" still matches
    ["what’s up", false],
  ])("%j -> %s", (text, expected) => {
    expect(mentionsScreen(text)).toBe(expected);
  });
});

describe("context texts", () => {
  const turn = (userMessage: string, assistantMessage: string): ConversationTurn =>
    ({ id: userMessage, sessionId: "s", userMessage, assistantMessage, createdAt: 0 }) as ConversationTurn;

  it("memory context: empty without turns, else the bracketed block oldest first", () => {
    expect(buildMemoryContext([])).toBe("");
    expect(buildMemoryContext([turn("hi", "hello"), turn("and?", "more")])).toBe(
      "[Recent conversations:\n  User: hi\n  Orva: hello\n  User: and?\n  Orva: more\n]",
    );
  });

  it("semantic context: numbered entries cut to 200 characters, joined by line breaks", () => {
    expect(buildSemanticContext([])).toBe("");
    expect(buildSemanticContext(["a".repeat(250), "short"])).toBe(`  1. ${"a".repeat(200)}\n  2. short`);
  });

  it("never halves a surrogate pair at the cut", () => {
    expect(firstChars("ab😀c", 3)).toBe("ab");
    expect(firstChars("ab😀c", 4)).toBe("ab😀");
  });
});
