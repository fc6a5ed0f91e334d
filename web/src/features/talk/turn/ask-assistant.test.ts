import { cutBytes, talkStreamBytes, type TalkCut, type TalkLine } from "../../../../test-support/stand-in-server.mjs";
import { countStorageEvents, useStandIn } from "../../../../test-support/stand-in.ts";
import { buildDataVizPositions } from "../../../lib/body/data-views.ts";
import type { ConversationTurn } from "../../../lib/storage/records.ts";
import type { SpeechQueue } from "../../../lib/talk/speech-queue.ts";
import type { VoiceState } from "../../../lib/voice-state.tsx";
import { createAskAssistant, noticeText } from "./ask-assistant.ts";
import type { AskAssistantDeps, NetworkServices, ReplyText, TurnScreenState } from "./turn-deps.ts";
import { createTalkLoopState } from "../loop/talk-loop.ts";
import { createConversationStore } from "./conversation.ts";
import type { ChatMessage } from "./talk-request.ts";
import { emptyDesktopContextSlots } from "./desktop-context.ts";

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
});

const SOMETHING_WRONG = "Something went wrong. Try again.";
const NO_CONNECTION = "No connection. Check your network and try again.";

/** A streamed answer with the lines cut as the stand-in would cut them. */
function streamed(lines: readonly TalkLine[], cut: TalkCut = "lines"): Response {
  const pieces = cutBytes(talkStreamBytes(lines), cut);
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const next = pieces.shift();
      if (next) controller.enqueue(new Uint8Array(next));
      else controller.close();
    },
  });
  return new Response(body, { status: 200 });
}

/** A stream the test feeds by hand; it errors like a fetch body when the request's signal aborts. */
function openStream(signal?: AbortSignal | null) {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  signal?.addEventListener("abort", () => controller.error(new DOMException("aborted", "AbortError")));
  return {
    response: new Response(body, { status: 200 }),
    send: (line: TalkLine) => controller.enqueue(new Uint8Array(talkStreamBytes([line]))),
    close: () => controller.close(),
  };
}

/** The reply path as the turn sees it: tags dropped, deltas shown and handed to speech. */
function fakeReply(): ReplyText & { shown: string } {
  let speech: SpeechQueue | null = null;
  const reply = {
    shown: "",
    reset: () => {
      reply.shown = "";
    },
    begin: (queue: SpeechQueue) => {
      speech = queue;
      reply.shown = "";
    },
    handleReplyDelta: (delta: string) => {
      const text = delta.replace(/\[(?:shape|anim|emotion):[^\]]*\]/gi, "");
      reply.shown += text;
      speech?.append(text);
    },
    replyText: () => reply.shown,
    flush: () => {},
  };
  return reply;
}

interface Options {
  signedIn?: boolean;
  shell?: boolean;
  hidden?: boolean;
  mode?: string;
  recall?: boolean;
  turns?: ConversationTurn[];
  respond?: (path: string, init: RequestInit) => Response | Promise<Response>;
  localPieces?: (signal: AbortSignal) => AsyncIterable<string>;
  queued?: boolean;
  /** The real network road instead of the scripted one. */
  net?: NetworkServices;
  /** The real text and speech paths instead of the recording fakes. */
  reply?: ReplyText;
  createSpeechQueue?: AskAssistantDeps["createSpeechQueue"];
}

function harness(options: Options = {}) {
  const states: VoiceState[] = [];
  const requests: Array<{ path: string; init: RequestInit; json: Record<string, unknown> }> = [];
  const spoken: string[][] = [];
  const drains: Array<() => void> = [];
  let drainAtOnce = true;
  const calls: string[] = [];
  const errors: Array<string | null> = [];
  const bodies: Array<{ shape: string; cloud: Float32Array | null }> = [];
  const documents: unknown[] = [];
  const emitted: Array<[string, unknown]> = [];
  const opened: string[] = [];
  const copied: string[] = [];
  const noted: string[] = [];
  const waits: number[] = [];
  const state = createTalkLoopState();
  state.sessionId = "conversation-1";
  state.voiceState = "thinking";
  let signedIn = options.signedIn ?? false;
  const conversation = createConversationStore({ inferenceMode: options.mode ?? "claude" });
  const screen: TurnScreenState = {
    desktop: emptyDesktopContextSlots(),
    pendingImage: null,
    pendingFile: null,
  };
  const fake = fakeReply();
  const memory = {
    recentConversations: vi.fn(async () => options.turns ?? []),
    addConversation: vi.fn(async () => "turn-1"),
    scheduleMemoryContextPush: vi.fn(async () => {}),
    shouldRecall: vi.fn(() => options.recall ?? false),
    embedText: vi.fn(async () => [0.1, 0.2]),
    recallMemories: vi.fn(async () => ["we spoke of tea"]),
    saveEmbedding: vi.fn(async () => {}),
    getProfile: vi.fn(async () => ({ name: "Ada" })),
    updateProfileField: vi.fn(async (key: string) => {
      calls.push(`profile ${key}`);
    }),
    extractMemories: vi.fn(async () => {}),
    maybeReflect: vi.fn(async () => {}),
    buildUsagePatterns: vi.fn(async () => "mornings"),
  };
  const respond =
    options.respond ?? (() => streamed([{ text: "Hello there. " }, { text: "How can I help?" }, "data: [DONE]"]));
  const deps: AskAssistantDeps = {
    loop: {
      state,
      setVoiceState: (next) => {
        state.voiceState = next;
        states.push(next);
      },
      takeQueuedUtterance: () => {
        calls.push("takeQueued");
        return options.queued ?? false;
      },
      startDetection: () => calls.push("startDetection"),
    },
    conversation,
    screen,
    view: {
      setError: (text) => errors.push(text),
      setTranscript: (text) => calls.push(`transcript ${JSON.stringify(text)}`),
      setLastAsked: (text) => calls.push(`lastAsked ${text}`),
      clearAttachments: () => calls.push("clearAttachments"),
      setBody: (shape, cloud) => bodies.push({ shape, cloud }),
      updateDocument: (update) => documents.push(update),
    },
    reply: options.reply ?? fake,
    createSpeechQueue:
      options.createSpeechQueue ??
      (({ signal }) => {
        const chunks: string[] = [];
        spoken.push(chunks);
        // Cut after each ". ", the rest at the end: enough to see what is spoken when.
        const queue = {
          buffer: "",
          queueSpeech: (chunk: string) => {
            if (!signal.aborted && chunk.trim() !== "") chunks.push(chunk.trim());
          },
          append: (text: string) => {
            queue.buffer += text;
            const cut = queue.buffer.indexOf(". ");
            if (cut >= 0) {
              queue.queueSpeech(queue.buffer.slice(0, cut + 1));
              queue.buffer = queue.buffer.slice(cut + 2);
            }
          },
          finish: () => {
            queue.queueSpeech(queue.buffer);
            queue.buffer = "";
          },
          drained: () =>
            drainAtOnce ? Promise.resolve() : new Promise<void>((resolve) => drains.push(() => resolve())),
        };
        return queue;
      }),
    memory,
    local: {
      localModelId: (mode) => (mode.startsWith("local:") ? mode.slice(6) : null),
      localChat: vi.fn((_id, _messages, { signal }) => (options.localPieces ?? async function* () {})(signal)),
    },
    net: options.net ?? {
      apiFetch: vi.fn(async (path: string, init: RequestInit) => {
        const json = typeof init.body === "string" ? JSON.parse(init.body) : {};
        requests.push({ path, init, json });
        return respond(path, init);
      }),
      isSignedIn: () => signedIn,
      forgetRejectedSession: vi.fn(() => {
        signedIn = false;
      }),
    },
    shell: {
      isDesktopShell: () => options.shell ?? false,
      emitNative: async (event, payload) => void emitted.push([event, payload]),
      openWebAddress: async (url) => void opened.push(url),
      writeClipboard: async (text) => {
        copied.push(text);
        if (text === "refused") throw new Error("clipboard refused");
      },
      noteCopiedByReply: (text) => void noted.push(text),
    },
    page: {
      language: () => "en-GB",
      isHidden: () => options.hidden ?? false,
      pushEndpoint: async () => "https://push.example/sub-1",
      getSessionId: () => "tab-1",
      ttsStrategy: () => "web",
      wait: async (ms) => void waits.push(ms),
    },
    buildDataVizPositions: (view) => buildDataVizPositions(view),
    texts: { somethingWrong: () => SOMETHING_WRONG, noConnection: () => NO_CONNECTION, replyCut: () => "cut" },
  };
  const ask = createAskAssistant(deps);
  return {
    ask,
    deps,
    state,
    screen,
    conversation,
    talk: () => conversation.get(),
    reply: fake,
    memory,
    states,
    requests,
    spoken,
    calls,
    errors,
    bodies,
    documents,
    emitted,
    opened,
    copied,
    noted,
    waits,
    holdSpeech: () => (drainAtOnce = false),
    releaseSpeech: () => drains.splice(0).forEach((d) => d()),
    speakAtOnce: () => {
      drainAtOnce = true;
      drains.splice(0).forEach((d) => d());
    },
    talkRequests: () => requests.filter((r) => r.path.startsWith("/api/talk")),
  };
}

const texts = (history: readonly ChatMessage[]) => history.map((m) => `${m.role}: ${m.content}`);
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("askAssistant: a whole turn", () => {
  it("streams, shows, speaks, stores, emits and goes back to listening", async () => {
    const h = harness({ shell: true });
    await h.ask("hello there");
    await settle();

    expect(h.states).toEqual(["thinking", "speaking", "listening"]);
    const [talk] = h.talkRequests();
    expect(talk!.path).toBe("/api/talk-free");
    expect(new Headers(talk!.init.headers).get("Content-Type")).toBe("application/json");
    expect(talk!.json).not.toHaveProperty("provider");
    expect(talk!.json).toMatchObject({
      messages: [{ role: "user", content: "hello there" }],
      profile: { name: "Ada" },
      patternContext: "mornings",
      session_id: "tab-1",
      isDesktopShell: true,
      userLanguage: "en-GB",
    });
    expect(h.reply.shown).toBe("Hello there. How can I help?");
    expect(h.spoken).toEqual([["Hello there.", "How can I help?"]]);
    expect(texts(h.talk().history)).toEqual(["user: hello there", "assistant: Hello there. How can I help?"]);
    expect(h.memory.addConversation).toHaveBeenCalledWith(
      "conversation-1",
      "hello there",
      "Hello there. How can I help?",
    );
    const joined = "hello there\nHello there. How can I help?";
    expect(h.memory.embedText).toHaveBeenCalledWith(joined);
    expect(h.memory.saveEmbedding).toHaveBeenCalledWith("turn-1", joined, [0.1, 0.2]);
    expect(h.memory.scheduleMemoryContextPush).toHaveBeenCalled();
    expect(h.memory.extractMemories).toHaveBeenCalledWith("hello there", "Hello there. How can I help?");
    expect(h.memory.maybeReflect).toHaveBeenCalled();
    expect(h.emitted).toEqual([["orva://response", "Hello there. How can I help?"]]);
    expect(h.waits).toEqual([600]);
    expect(h.calls.slice(-3)).toEqual(['transcript ""', "takeQueued", "startDetection"]);
    expect(h.errors).toEqual([null]);
  });

  it.each([undefined, null, "", "   \n"])("a blank text (%j) only goes back to listening", async (text) => {
    const h = harness();
    await h.ask(text);
    expect(h.states).toEqual(["listening"]);
    expect(h.requests).toEqual([]);
    expect(h.talk().history).toEqual([]);
  });

  it("builds the context forms from the stored turns and recalled memories", async () => {
    const h = harness({
      recall: true,
      turns: [
        { id: "t", sessionId: "s", userMessage: "hi", assistantMessage: "hey", createdAt: 1 } as ConversationTurn,
      ],
    });
    await h.ask("do you remember what we talked about last time?");
    expect(h.memory.recallMemories).toHaveBeenCalledWith([0.1, 0.2], 3);
    expect(h.talkRequests()[0]!.json).toMatchObject({
      memoryContext: "[Recent conversations:\n  User: hi\n  Orva: hey\n]",
      semanticContext: "  1. we spoke of tea",
    });
  });

  it("failing memory reads give empty contexts and the turn still runs", async () => {
    const h = harness({ recall: true });
    h.memory.recentConversations.mockRejectedValue(new Error("db"));
    h.memory.buildUsagePatterns.mockRejectedValue(new Error("db"));
    h.memory.embedText.mockRejectedValue(new Error("worker"));
    h.memory.getProfile.mockRejectedValue(new Error("db"));
    await h.ask("what did I say before about the garden and the roses?");
    expect(h.talkRequests()[0]!.json).toMatchObject({
      memoryContext: "",
      semanticContext: "",
      patternContext: "",
      profile: {},
    });
    expect(h.states.at(-1)).toBe("listening");
  });

  it("takes the pending attachments once and sends them", async () => {
    const h = harness();
    h.screen.pendingImage = { base64: "QUJD", mimeType: "image/png", label: "Screenshot" };
    h.screen.pendingFile = { name: "a.txt", content: "alpha" };
    await h.ask("what is in the file?");
    await h.ask("and again?");
    const [first, second] = h.talkRequests();
    expect(first!.json.attachment).toEqual({ base64: "QUJD", mimeType: "image/png" });
    expect(first!.json.fileContext).toBe("[File: a.txt]\nalpha");
    expect(second!.json).not.toHaveProperty("attachment");
    expect(second!.json).not.toHaveProperty("fileContext");
    expect(h.calls.filter((c) => c === "clearAttachments")).toHaveLength(2);
  });

  it("waits for the speech to drain before listening", async () => {
    const h = harness();
    h.holdSpeech();
    const turn = h.ask("hello there");
    await vi.waitFor(() => expect(h.spoken[0]).toEqual(["Hello there.", "How can I help?"]));
    await settle();
    expect(h.state.voiceState).toBe("speaking");
    h.releaseSpeech();
    await turn;
    expect(h.state.voiceState).toBe("listening");
  });

  it("a queued utterance starts the next turn instead of detection", async () => {
    const h = harness({ queued: true });
    await h.ask("hello there");
    expect(h.calls).toContain("takeQueued");
    expect(h.calls).not.toContain("startDetection");
  });

  it("refreshes the noise floor from 18 readings of the analyser", async () => {
    const h = harness();
    const levels = [0.01, 0.02, 0.05, ...Array<number>(15).fill(0.01)];
    let reads = 0;
    h.state.analyser = {
      fftSize: 4,
      getFloatTimeDomainData: (out: Float32Array) => out.fill(levels[reads++]!),
    } as unknown as AnalyserNode;
    h.state.noiseFloor = 0.03;
    await h.ask("hello there");
    expect(reads).toBe(18);
    expect(h.waits).toEqual(Array(18).fill(33));
    expect(h.state.noiseFloor).toBeCloseTo(0.05);
  });

  it("sends the push notice only while hidden, without bracketed runs", async () => {
    const respond = () => streamed([{ text: "See note [1]. Done [shape:star] now." }]);
    const hidden = harness({ hidden: true, respond });
    await hidden.ask("hello there");
    await settle();
    const push = hidden.requests.find((r) => r.path === "/api/push/notify");
    expect(push!.json).toEqual({ body: "See note . Done  now.", endpoint: "https://push.example/sub-1" });
    const shown = harness({ respond });
    await shown.ask("hello there");
    await settle();
    expect(shown.requests.map((r) => r.path)).not.toContain("/api/push/notify");
  });
});

describe("noticeText", () => {
  it.each([
    ["plain", "plain"],
    ["  a [1] b [x y] c  ", "a  b  c"],
    ["[open\nline] stays", "[open\nline] stays"],
    ["x".repeat(130), "x".repeat(120)],
  ])("%j -> %j", (text, expected) => {
    expect(noticeText(text)).toBe(expected);
  });
});

describe("askAssistant: reply events", () => {
  it("opens only http(s) addresses and copies what the reply carried", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const h = harness({
      respond: () =>
        streamed([
          { action: "open_url", url: "javascript:alert(1)" },
          { action: "open_url", url: "https://example.org/a" },
          { action: "open_url", url: "file:///etc/passwd" },
          { action: "copy_to_clipboard", content: "refused" },
          { action: "copy_to_clipboard", content: "copied text" },
          { action: "unknown", url: "https://never.example/" },
          { error: "quota" },
          { text: "Done." },
        ]),
    });
    await h.ask("open it");
    expect(h.opened).toEqual(["https://example.org/a"]);
    expect(h.copied).toEqual(["refused", "copied text"]);
    expect(h.noted).toEqual(["refused", "copied text"]);
    expect(warn).toHaveBeenCalledWith("[chat] server error:", "quota");
    expect(warn.mock.calls.filter(([m]) => String(m).includes("open_url"))).toHaveLength(2);
    expect(h.reply.shown).toBe("Done.");
    expect(h.states.at(-1)).toBe("listening");
  });

  it("draws a data view, and the next turn puts the sphere back", async () => {
    let round = 0;
    const h = harness({
      respond: () =>
        round++ === 0
          ? streamed([
              { action: "render_orb", spec: { type: "bar", values: [1, 2, 3] } },
              { action: "render_orb", spec: 5 },
            ])
          : streamed([{ text: "ok" }]),
    });
    await h.ask("show me a chart");
    expect(h.bodies.map((b) => b.shape)).toEqual(["data-viz"]);
    expect(h.bodies[0]!.cloud!.length).toBeGreaterThan(0);
    expect(h.talk().dataView).toBe(true);
    await h.ask("thanks");
    expect(h.bodies.at(-1)).toEqual({ shape: "sphere", cloud: null });
    expect(h.talk().dataView).toBe(false);
  });

  it("applies profile updates in order, waiting for each, and skips malformed ones", async () => {
    const h = harness({
      respond: () =>
        streamed([
          { profile_updates: [{ key: "city", value: "Oslo" }, { value: "no key" }, { key: "pet", value: "cat" }] },
          { text: "Noted." },
        ]),
    });
    const order: string[] = [];
    h.memory.updateProfileField.mockImplementation(async (key: string) => {
      order.push(`start ${key}`);
      await settle();
      order.push(`end ${key}`);
    });
    await h.ask("I live in Oslo with my cat");
    expect(order).toEqual(["start city", "end city", "start pet", "end pet"]);
    expect(h.memory.updateProfileField).toHaveBeenCalledWith("city", "Oslo");
  });

  it("document mode: text before is spoken and stored, text after fills the pane, its actions are not run", async () => {
    const h = harness({
      signedIn: true,
      respond: (path) =>
        path === "/api/documents"
          ? new Response(JSON.stringify({ id: "doc-9" }), { status: 200 })
          : streamed([
              { text: "Here it is. " },
              { action: "document_mode", title: "Plan", doc_type: "plan" },
              { text: "# Plan\n\n[emotion:calm]Step  one" },
              { text: "\nStep two  ", action: "open_url", url: "https://example.org/" },
            ]),
    });
    const documentTitles = Array.from({ length: 25 }, (_, i) => ({ id: `d${i}`, title: `T${i}`, type: "document" }));
    h.conversation.dispatch({ type: "set", patch: { documentTitles } });
    await h.ask("write me a plan");
    await settle();
    expect(h.opened).toEqual([]);
    expect(h.reply.shown).toBe("Here it is. ");
    expect(h.spoken[0]).toEqual(["Here it is."]);
    expect(h.memory.addConversation).toHaveBeenCalledWith("conversation-1", "write me a plan", "Here it is. ");
    expect(h.documents).toEqual([
      { title: "Plan", content: "", savedId: null },
      { content: "# Plan\n\nStep one" },
      { content: "# Plan\n\nStep one\nStep two " },
      { open: true },
      { savedId: "doc-9" },
    ]);
    const save = h.requests.find((r) => r.path === "/api/documents");
    expect(save!.json).toEqual({ title: "Plan", doc_type: "plan", content: "# Plan\n\nStep one\nStep two" });
    expect(h.talk().documentTitles).toHaveLength(20);
    expect(h.talk().documentTitles[0]).toEqual({ id: "doc-9", title: "Plan", type: "plan" });
    expect(h.talk().documentTitles[1]!.id).toBe("d0");
  });

  it("document mode without title or type uses the defaults, and a failed save is ignored", async () => {
    const h = harness({
      respond: (path) =>
        path === "/api/documents"
          ? new Response("nope", { status: 500 })
          : streamed([{ action: "document_mode" }, { text: "Body" }]),
    });
    await h.ask("write");
    await settle();
    expect(h.documents[0]).toEqual({ title: "Document", content: "", savedId: null });
    expect(h.requests.find((r) => r.path === "/api/documents")!.json).toMatchObject({
      title: "Document",
      doc_type: "document",
    });
    expect(h.documents).not.toContainEqual(expect.objectContaining({ savedId: expect.any(String) }));
    expect(h.states.at(-1)).toBe("listening");
  });
});

describe("askAssistant: the remote roads", () => {
  it.each([
    ["claude", "anthropic", undefined],
    ["gemini", "google", undefined],
    ["or:deepseek/deepseek-v4-pro", "openrouter", "deepseek/deepseek-v4-pro"],
  ])("signed in, mode %s, posts to /api/talk with provider %s", async (mode, provider, model) => {
    const h = harness({ signedIn: true, mode });
    await h.ask("hello there");
    const [talk] = h.talkRequests();
    expect(talk!.path).toBe("/api/talk");
    expect(talk!.json.provider).toBe(provider);
    expect(talk!.json.model).toBe(model);
  });

  it("a 401 on /api/talk drops the session and repeats the same body on /api/talk-free", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const h = harness({
      signedIn: true,
      mode: "or:x-ai/grok-4.3",
      respond: (path) => (path === "/api/talk" ? new Response("no", { status: 401 }) : streamed([{ text: "Hi." }])),
    });
    await h.ask("hello there");
    const [paid, free] = h.talkRequests();
    expect([paid!.path, free!.path]).toEqual(["/api/talk", "/api/talk-free"]);
    expect(free!.init.body).toBe(paid!.init.body);
    expect(free!.json).toMatchObject({ provider: "openrouter", model: "x-ai/grok-4.3" });
    expect(h.deps.net.forgetRejectedSession).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("[talk] /api/talk 401 — token rejected; falling back to /api/talk-free");
    expect(h.reply.shown).toBe("Hi.");
  });

  it("a 401 on /api/talk-free is a final failure, with no second try", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ respond: () => new Response("no", { status: 401 }) });
    await h.ask("hello there");
    expect(h.talkRequests()).toHaveLength(1);
    expect(h.errors.at(-1)).toBe(SOMETHING_WRONG);
  });
});

describe("askAssistant: failures", () => {
  it.each([
    { name: "a final 500", respond: () => new Response("x".repeat(400), { status: 500 }), shown: SOMETHING_WRONG },
    {
      name: "a network type error",
      respond: () => Promise.reject(new TypeError("Failed to fetch")),
      shown: NO_CONNECTION,
    },
    {
      name: "a timed-out load",
      respond: () => Promise.reject(new TypeError("Load failed: timed out")),
      shown: NO_CONNECTION,
    },
    {
      name: "a type error of our own",
      respond: () => Promise.reject(new TypeError("x is undefined")),
      shown: SOMETHING_WRONG,
    },
    { name: "any other error", respond: () => Promise.reject(new Error("network down")), shown: SOMETHING_WRONG },
    { name: "a 2xx without a body", respond: () => new Response(null, { status: 200 }), shown: SOMETHING_WRONG },
  ])("$name shows its text, removes the user message and ends idle", async ({ respond, shown }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ respond });
    const messages: ChatMessage[] = [
      { role: "user", content: "earlier" },
      { role: "assistant", content: "answer" },
    ];
    h.conversation.dispatch({ type: "restored", messages });
    await h.ask("hello there");
    expect(h.errors.at(-1)).toBe(shown);
    expect(h.states.at(-1)).toBe("idle");
    expect(texts(h.talk().history)).toEqual(["user: earlier", "assistant: answer"]);
    expect(h.memory.addConversation).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalled();
  });

  it("logs the final answer's status and first 300 characters", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ respond: () => new Response("y".repeat(400), { status: 502 }) });
    await h.ask("hello there");
    expect(error).toHaveBeenCalledWith("[talk] chat FAILED (final)", {
      endpoint: "/api/talk-free",
      status: 502,
      body: "y".repeat(300),
    });
  });

  describe("with fake timers", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("30 s without a chunk aborts the reply and fails the turn", async () => {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      let stream!: ReturnType<typeof openStream>;
      const h = harness({
        respond: (_path, init) => {
          stream = openStream(init.signal);
          return stream.response;
        },
      });
      const turn = h.ask("hello there");
      await vi.waitFor(() => expect(stream).toBeDefined());
      stream.send({ text: "Partial " });
      await vi.advanceTimersByTimeAsync(29_999);
      expect(h.state.voiceState).toBe("speaking");
      await vi.advanceTimersByTimeAsync(1);
      await turn;
      expect(h.state.replySignal!.signal.aborted).toBe(true);
      expect(error).toHaveBeenCalledWith("[talk] stream watchdog fired — no token within 30s, aborted", {
        endpoint: "/api/talk-free",
      });
      expect(h.errors.at(-1)).toBe(SOMETHING_WRONG);
      expect(h.states.at(-1)).toBe("idle");
      expect(h.talk().history).toEqual([]);
    });
  });
});

describe("askAssistant: stops and newer turns", () => {
  it("a stop mid-stream keeps the partial text and the user message, stores nothing", async () => {
    let stream!: ReturnType<typeof openStream>;
    let round = 0;
    const h = harness({
      respond: (_path, init) => {
        if (round++ > 0) return streamed([{ text: "Second." }]);
        stream = openStream(init.signal);
        return stream.response;
      },
    });
    const turn = h.ask("tell me a story");
    await vi.waitFor(() => expect(stream).toBeDefined());
    stream.send({ text: "Once upon " });
    await vi.waitFor(() => expect(h.reply.shown).toBe("Once upon "));
    h.state.replySignal!.abort(); // what the loop's stop does
    await turn;
    expect(h.reply.shown).toBe("Once upon ");
    expect(texts(h.talk().history)).toEqual(["user: tell me a story"]);
    expect(h.memory.addConversation).not.toHaveBeenCalled();
    expect(h.errors).toEqual([null]);
    expect(h.states).toEqual(["thinking", "speaking"]);

    await h.ask("go on");
    const messages = h.talkRequests()[1]!.json.messages;
    expect(messages).toEqual([
      { role: "user", content: "tell me a story" },
      { role: "user", content: "go on" },
    ]);
  });

  it("a newer turn aborts the running reply; the older one ends silently", async () => {
    let first!: ReturnType<typeof openStream>;
    let round = 0;
    const h = harness({
      respond: (_path, init) => {
        if (round++ > 0) return streamed([{ text: "Newer." }]);
        first = openStream(init.signal);
        return first.response;
      },
    });
    const older = h.ask("first");
    await vi.waitFor(() => expect(first).toBeDefined());
    const newer = h.ask("second");
    await Promise.all([older, newer]);
    expect(texts(h.talk().history)).toEqual(["user: first", "user: second", "assistant: Newer."]);
    expect(h.memory.addConversation).toHaveBeenCalledTimes(1);
    expect(h.errors).toEqual([null, null]);
    expect(h.states.at(-1)).toBe("listening");
  });

  it("a newer turn started while the older one's speech plays keeps the screen", async () => {
    let round = 0;
    let second!: ReturnType<typeof openStream>;
    const h = harness({
      respond: (_path, init) => {
        if (round++ === 0) return streamed([{ text: "First." }]);
        second = openStream(init.signal);
        return second.response;
      },
    });
    h.holdSpeech();
    const older = h.ask("one");
    await vi.waitFor(() => expect(h.spoken[0]).toEqual(["First."]));
    const newer = h.ask("two");
    await vi.waitFor(() => expect(second).toBeDefined());
    h.releaseSpeech();
    await older;
    expect(h.state.voiceState).not.toBe("listening");
    second.send({ text: "Second." });
    second.close();
    h.speakAtOnce();
    await newer;
    expect(texts(h.talk().history)).toEqual(["user: one", "assistant: First.", "user: two", "assistant: Second."]);
    expect(h.state.voiceState).toBe("listening");
    expect(h.calls.filter((c) => c === "startDetection")).toHaveLength(1);
  });
});

describe("askAssistant: on-device", () => {
  it("streams the model's pieces with the system context and no request", async () => {
    const h = harness({
      mode: "local:tiny-model",
      recall: true,
      localPieces: async function* () {
        yield "Hello ";
        yield "from here. ";
      },
    });
    await h.ask("do you remember what I told you about the holiday before?");
    expect(h.requests).toEqual([]);
    expect(h.states).toEqual(["thinking", "speaking", "listening"]);
    const [id, messages, options] = vi.mocked(h.deps.local.localChat).mock.calls[0]!;
    expect(id).toBe("tiny-model");
    expect(messages).toEqual([{ role: "user", content: "do you remember what I told you about the holiday before?" }]);
    expect(options.system).toEqual({
      profile: { name: "Ada" },
      memoryContext: "",
      semanticContext: "  1. we spoke of tea",
      patternContext: "mornings",
      language: "en-GB",
    });
    expect(options.signal).toBe(h.state.replySignal!.signal);
    expect(h.reply.shown).toBe("Hello from here. ");
    expect(h.memory.addConversation).toHaveBeenCalledWith("conversation-1", expect.any(String), "Hello from here. ");
  });

  it("an abort stops reading the pieces; a failing model fails the turn", async () => {
    const stopped = harness({
      mode: "local:m",
      localPieces: async function* (signal) {
        yield "one ";
        (stopped.state.replySignal as AbortController).abort();
        if (!signal.aborted) throw new Error("not aborted");
        yield "two ";
      },
    });
    await stopped.ask("count");
    expect(stopped.reply.shown).toBe("one ");
    expect(stopped.memory.addConversation).not.toHaveBeenCalled();

    vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = harness({
      mode: "local:m",
      // eslint-disable-next-line require-yield -- fails before its first piece
      localPieces: async function* () {
        throw new TypeError("NetworkError when attempting to fetch resource.");
      },
    });
    await failing.ask("count");
    expect(failing.errors.at(-1)).toBe(NO_CONNECTION);
    expect(failing.states.at(-1)).toBe("idle");
  });
});

describe("askAssistant over the real client and the stand-in", () => {
  const { standIn, ready } = useStandIn();
  let services: typeof import("./turn-services.ts");
  let networkServices: NetworkServices;
  beforeAll(async () => {
    await ready;
    services = await import("./turn-services.ts");
    networkServices = services.networkServices;
  });

  it("a rejected token is dropped with a storage event and the same body goes to /api/talk-free", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const main = standIn().main;
    const tokens = main.issueTokens();
    main.expire(tokens.access_token);
    main.script("POST", "/auth/refresh", { status: 500 }); // the client keeps the session and hands back the 401
    localStorage.setItem("orva_token", tokens.access_token);
    localStorage.setItem("orva_refresh_token", tokens.refresh_token);
    localStorage.setItem("velmi_token", "v");
    main.talk = { lines: [{ text: "Grüße 😀 aus Oslo." }, "data: [DONE]"], cut: "byte" };
    const storage = countStorageEvents();
    const h = harness({ signedIn: true, mode: "gemini", net: networkServices });
    await h.ask("hello there");
    storage.stop();

    const paid = main.calls("POST", "/talk");
    const free = main.calls("POST", "/talk-free");
    expect([paid.length, free.length]).toEqual([1, 1]);
    expect(free[0]!.body).toBe(paid[0]!.body);
    expect(free[0]!.json.provider).toBe("google");
    expect(free[0]!.headers.authorization).toBeUndefined();
    expect(["orva_token", "orva_refresh_token", "velmi_token"].map((k) => localStorage.getItem(k))).toEqual([
      null,
      null,
      null,
    ]);
    expect(storage.count()).toBe(1);
    expect(h.reply.shown).toBe("Grüße 😀 aus Oslo.");
    expect(h.states.at(-1)).toBe("listening");
  });

  it("signed in with a live token, the reply streams from /api/talk", async () => {
    const main = standIn().main;
    localStorage.setItem("orva_token", main.issueTokens().access_token);
    main.talk = { lines: [{ text: "One. " }, { text: "Two." }], cut: [3, 9, 17, 30] };
    const h = harness({ signedIn: true, net: networkServices });
    await h.ask("count for me");
    expect(main.calls("POST", "/talk")).toHaveLength(1);
    expect(main.calls("POST", "/talk-free")).toHaveLength(0);
    expect(h.reply.shown).toBe("One. Two.");
  });

  it("the real text and speech paths: tags act on the body, speech is fetched and played in order", async () => {
    const main = standIn().main;
    main.speechAudio = Buffer.from([0xff, 0xf3, 0x40, 0xc4]);
    main.talk = {
      lines: [
        { text: "[emotion:joyful]Hello there. " },
        { text: "[shape:heart]How can I [sha" },
        { text: "pe:star]help?" },
      ],
      cut: "byte",
      chunkDelayMs: 0,
    };
    const body = {
      setShape: vi.fn(),
      setColor: vi.fn(),
      setAnimation: vi.fn(),
      setShapeLoading: vi.fn(),
      clearDataView: vi.fn(),
    };
    const shown: string[] = [];
    const played: number[][] = [];
    const loopState = createTalkLoopState();
    loopState.audioEngine = {
      playBytes: async (bytes: Uint8Array) => void played.push([...bytes]),
    } as unknown as NonNullable<typeof loopState.audioEngine>;
    const h = harness({
      net: networkServices,
      reply: services.createReplyText({ body, shapeCatalog: () => [], showReplyText: (t) => shown.push(t) }),
      createSpeechQueue: services.speechQueuesFor(loopState),
    });
    await h.ask("hello there");

    expect(shown.at(-1)).toBe("Hello there. How can I help?");
    expect(body.setShape.mock.calls).toEqual([
      ["heart", null],
      ["star", null],
    ]);
    expect(body.setColor).toHaveBeenCalledTimes(1);
    expect(main.calls("POST", "/tts-free").map((r) => r.json.text)).toEqual(["Hello there.", "How can I help?"]);
    expect(played).toEqual([
      [0xff, 0xf3, 0x40, 0xc4],
      [0xff, 0xf3, 0x40, 0xc4],
    ]);
    expect(texts(h.talk().history).at(-1)).toBe("assistant: Hello there. How can I help?");
    expect(h.states.at(-1)).toBe("listening");
  });

  it("on-device: the model library's stream, under our system prompt, with no request sent", async () => {
    const { replaceLocalModelLibrary } = await import("../../../lib/local-model/engine.ts");
    const { MODEL_A, fakeLibrary, testPins } = await import("../../../lib/local-model/engine-fakes.ts");
    const pins = await testPins();
    const library = fakeLibrary(pins);
    replaceLocalModelLibrary({ load: library.load, pins });
    try {
      const h = harness({ mode: `local:${MODEL_A}`, net: networkServices });
      h.deps.local = services.localModelServices;
      const ask = createAskAssistant(h.deps);
      await ask("hello there");
      expect(h.reply.shown).toBe("Hello there.");
      const [request] = library.engines[0]!.requests;
      expect(request!.messages[0]!.role).toBe("system");
      expect(request!.messages[0]!.content).toContain("What you know about the person: name: Ada.");
      expect(request!.messages.slice(1)).toEqual([{ role: "user", content: "hello there" }]);
      expect(standIn().main.requests).toEqual([]);
      expect(h.states.at(-1)).toBe("listening");
    } finally {
      replaceLocalModelLibrary({});
    }
  });
});
