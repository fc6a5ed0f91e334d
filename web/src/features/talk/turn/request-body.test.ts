// The talk request of a typed turn built from the page's own store, on both back
// ends, byte for byte as recorded: how the memory is read may change, what is sent
// may not. The hours of the usage pattern are local: a fixed zone keeps them the
// same on every machine (put back for later files sharing this process).
const machineZone = process.env.TZ;
process.env.TZ = "Europe/Oslo";
afterAll(() => {
  if (machineZone === undefined) delete process.env.TZ;
  else process.env.TZ = machineZone;
});

import { readFileSync } from "node:fs";
import path from "node:path";
import { useStandIn } from "../../../../test-support/stand-in.ts";
import { openPage } from "../../../lib/memory/memory-test-page.ts";
import {
  bridgeOverSwitch,
  indexedDbUnderTest,
  shell,
  sqliteUnderTest,
} from "../../../lib/storage/store-test-harness.ts";

vi.mock("../../../lib/bridge.ts", async (original) => ({ ...(await original<object>()), ...bridgeOverSwitch() }));

const { standIn, ready } = useStandIn();
beforeAll(() => ready);

const recorded = JSON.parse(readFileSync(path.join(__dirname, "request-body.recorded.json"), "utf8")) as Record<
  string,
  string
>;

// Local hours of 2025-06-15 in Oslo (summer time, UTC+2).
const at = (hour: number, minute = 0) => Date.UTC(2025, 5, 15, hour - 2, minute);

describe.each([sqliteUnderTest(), indexedDbUnderTest()])("the talk request over $name", (backend) => {
  afterEach(() => {
    backend.stop();
    vi.restoreAllMocks();
  });

  it("is the recorded one, byte for byte", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const page = await openPage(standIn(), backend, shell);
    for (const [i, hour] of [8, 9, 9, 9, 14, 20, 21].entries()) {
      vi.spyOn(Date, "now").mockReturnValue(at(hour, i));
      await page.store.addConversation("tab-1", `question ${i} «é»`, `answer ${i} 😀`);
    }
    vi.spyOn(Date, "now").mockReturnValue(at(22));
    for (const [i, name] of ["Oslo", "tea", "Mia", "chess", "work", "piano"].entries()) {
      await page.store.upsertEntity({ id: name, type: "topic", name, confidence: 1 });
      await page.store.addRelationship(name, "me", "about", 10 - i);
    }
    const profile = await import("../../../lib/memory/profile.ts");
    await profile.saveProfile({ name: "Ada", city: "Oslo", likes: ["tea", "chess"] });
    await profile.setPersonaAddendum("  Speaks softly.  ");

    const { markedTurnDeps } = await import("../../../../test-support/typed-turn.ts");
    const { memoryServices } = await import("./turn-services.ts");
    const { createAskAssistant } = await import("./ask-assistant.ts");
    const { createTalkLoopState } = await import("../loop/talk-loop.ts");
    const state = createTalkLoopState();
    state.sessionId = "conversation-1";
    const deps = markedTurnDeps({
      loop: { state, setVoiceState: () => {}, takeQueuedUtterance: () => false, startDetection: () => {} },
      state,
      memory: memoryServices,
      mark: () => {},
      setError: () => {},
      showReplyText: () => {},
    });
    const bodies: string[] = [];
    deps.net = {
      ...deps.net,
      isSignedIn: () => false,
      // The request is all this test looks at: the service's refusal ends the turn there.
      apiFetch: async (_path, init) => {
        bodies.push(String(init.body));
        return new Response("no", { status: 500 });
      },
    };
    deps.page = { ...deps.page, getSessionId: () => "session-1", language: () => "de-DE" };
    await createAskAssistant(deps)("hello there, how are you?");
    expect(bodies).toHaveLength(1);
    expect(bodies[0]).toBe(recorded[backend.name]);
  });
});
