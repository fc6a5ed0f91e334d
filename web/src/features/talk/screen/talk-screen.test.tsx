import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { MemoryRouter } from "react-router";
import { installFakeShell } from "../../../../test-support/fake-shell.ts";
import { ACCESS_TOKEN_KEY, writeKey } from "../../../lib/session-keys.ts";
import { WALKTHROUGH_SEEN_KEY } from "../../../lib/ui/walkthrough-pending.ts";
import { installFakeMedia } from "./screen-fakes.ts";
import { VoiceStateProvider } from "../../../lib/voice-state.tsx";
import type { VoiceState } from "../../../lib/voice-state.tsx";
import { defaultStartupDeps } from "./startup.ts";
import { TalkScreen } from "./talk-screen.tsx";
import type { TalkLoopView } from "../loop/use-talk-loop.ts";

// The turn is stood in for here: each ask is recorded and moves the loop to
// the state the test chose, then waits until the test lets it end.
const turn = vi.hoisted(() => ({
  asked: [] as string[],
  stateWhileAsking: "thinking" as VoiceState,
  finish: () => {},
}));

vi.mock("../turn/use-talk-turn.ts", () => ({
  useTalkTurn: (talk: TalkLoopView) => {
    const [ask] = useState(() => async (text?: string | null) => {
      turn.asked.push(text ?? "");
      talk.loop.setVoiceState(turn.stateWhileAsking);
      await new Promise<void>((resolve) => (turn.finish = resolve));
      talk.loop.setVoiceState("listening");
    });
    return ask;
  },
}));

// The body draws with WebGL, which the test page has not: its state is shown instead.
vi.mock("../../../lib/body/particle-orb.tsx", () => ({
  default: ({ state }: { state?: string }) => <div data-body={state} />,
}));

const order: string[] = [];

function stubStartup(recent: Array<{ userMessage: string; assistantMessage: string; createdAt: number }> = []) {
  // Every step records its name; `as never` lets one helper stand for steps of every type.
  const step =
    (name: string, value?: unknown) =>
    async (..._args: unknown[]): Promise<never> => {
      order.push(name);
      return value as never;
    };
  vi.spyOn(defaultStartupDeps, "persistStorage").mockImplementation(step("persist"));
  vi.spyOn(defaultStartupDeps, "purgeOldConversations").mockImplementation(step("purge"));
  vi.spyOn(defaultStartupDeps, "warmEmbeddingsWorker").mockImplementation(() => void order.push("warm"));
  vi.spyOn(defaultStartupDeps, "recentConversations").mockImplementation(
    step(
      "recent",
      recent.map((r, i) => ({ id: `t${i}`, sessionId: "s", ...r })),
    ),
  );
  vi.spyOn(defaultStartupDeps, "refreshDeviceFingerprint").mockImplementation(step("fingerprint", ""));
  vi.spyOn(defaultStartupDeps, "pullMemoryContext").mockImplementation(step("pull"));
  vi.spyOn(defaultStartupDeps, "scheduleMemoryContextPush").mockImplementation(step("schedule"));
  vi.spyOn(defaultStartupDeps, "refreshShapeCatalog").mockImplementation(step("shapes"));
  vi.spyOn(defaultStartupDeps, "getShapeCatalog").mockImplementation(step("catalog", []));
  vi.spyOn(defaultStartupDeps, "apiFetch").mockImplementation(async (path) => {
    order.push(`fetch ${path}`);
    return new Response("[]");
  });
}

function renderScreen(props: Parameters<typeof TalkScreen>[0] = {}) {
  const view = (p: typeof props) => (
    <MemoryRouter>
      <VoiceStateProvider>
        <TalkScreen {...p} />
      </VoiceStateProvider>
    </MemoryRouter>
  );
  const result = render(view(props));
  return { ...result, update: (next: typeof props) => result.rerender(view(next)) };
}

const control = (name: string) => document.querySelector<HTMLButtonElement>(`[data-control="${name}"]`);
const tapLayer = () => document.querySelector<HTMLElement>('[data-layer="tap"]')!;

async function startConversation() {
  fireEvent.click(tapLayer());
  await waitFor(() => expect(control("mute")).not.toBeNull());
}

let removeMedia = () => {};

beforeEach(() => {
  order.length = 0;
  turn.asked = [];
  turn.stateWhileAsking = "thinking";
  localStorage.setItem(WALKTHROUGH_SEEN_KEY, "1");
  removeMedia = installFakeMedia();
  stubStartup();
});

afterEach(() => removeMedia());

describe("the typed message field", () => {
  it.each<VoiceState>(["thinking", "speaking"])(
    "sends while listening, and keeps what is typed while %s",
    async (busy) => {
      turn.stateWhileAsking = busy;
      renderScreen();
      expect(screen.queryByRole("textbox")).toBeNull(); // only once the conversation has started
      await startConversation();
      const field = screen.getByRole("textbox") as HTMLInputElement;
      expect(field).toHaveAttribute("name", "msg");
      await waitFor(() => expect(field).toHaveAttribute("placeholder", "or type here…"));

      fireEvent.change(field, { target: { value: "  what time is it  " } });
      fireEvent.submit(field);
      expect(turn.asked).toEqual(["what time is it"]);
      expect(field.value).toBe("");
      fireEvent.click(control("text")!);
      expect(document.querySelector('[data-pane="text"]')).toHaveTextContent("what time is it");

      expect(document.querySelector("[data-body]")).toHaveAttribute("data-body", busy);

      fireEvent.change(field, { target: { value: "and tomorrow?" } });
      fireEvent.submit(field);
      expect(turn.asked).toEqual(["what time is it"]);
      expect(field.value).toBe("and tomorrow?");

      await act(async () => turn.finish());
      fireEvent.submit(field);
      expect(turn.asked).toEqual(["what time is it", "and tomorrow?"]);
      expect(field.value).toBe("");
    },
  );

  it("sends nothing for blank text", async () => {
    renderScreen();
    await startConversation();
    const field = screen.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.submit(field);
    expect(turn.asked).toEqual([]);
    expect(field.value).toBe("   ");
  });
});

describe("the controls row", () => {
  it("titles each control, reaches the picker and the help, and keeps clicks off the tap layer", async () => {
    renderScreen();
    // Before the start: no mute; no screen share without display capture.
    expect(control("mute")).toBeNull();
    expect(control("screen")).toBeNull();
    expect(control("text")).toHaveAttribute("title", "Show text");
    expect(control("photo")).toHaveAttribute("title", "Send a photo");
    expect(control("file")).toHaveAttribute("title", "Attach file");
    expect(control("feedback")).toHaveAttribute("title", "Send feedback");

    fireEvent.click(screen.getByRole("button", { name: "Switch inference mode" }));
    const picker = await screen.findByRole("dialog", { name: "Inference mode" });
    // Signed out: only Gemini is offered.
    const enabled = within(picker)
      .getAllByRole("button")
      .filter((b) => !(b as HTMLButtonElement).disabled && b.textContent !== "");
    expect(enabled.map((b) => b.textContent)).toEqual(["GeminiGoogle"]);
    fireEvent.click(picker);
    expect(screen.queryByRole("dialog", { name: "Inference mode" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(await screen.findByRole("button", { name: /tour|walkthrough/i })).toBeInTheDocument();

    fireEvent.click(control("text")!);
    expect(control("text")).toHaveAttribute("title", "Hide text");
    // None of these clicks started the conversation behind them.
    expect(control("mute")).toBeNull();

    await startConversation();
    expect(control("mute")).toHaveAttribute("title", "Mute mic (M)");
    fireEvent.click(control("mute")!);
    expect(control("mute")).toHaveAttribute("title", "Unmute mic (M)");
  });
});

describe("start-up", () => {
  it("subscribes to pushes, then runs the chain, with the loop's listeners; a token turns the picker's rows on", async () => {
    const shell = installFakeShell();
    try {
      const register = vi.fn(async () => {
        order.push("register /sw.js");
        throw new Error("no workers here");
      });
      Object.defineProperty(navigator, "serviceWorker", { value: { register }, configurable: true });
      writeKey(ACCESS_TOKEN_KEY, "token-1");
      stubStartup([
        { userMessage: "hi", assistantMessage: "Hello! [shape:cat] How can I help?", createdAt: 2 },
        { userMessage: "first", assistantMessage: "older", createdAt: 1 },
      ]);
      const listened = () => shell.calls.filter(([cmd]) => cmd === "plugin:event|listen").map(([, a]) => a.event);

      renderScreen();
      await waitFor(() => expect(order).toContain("fetch /api/documents/titles"));
      expect(order.slice(0, 5)).toEqual(["register /sw.js", "persist", "purge", "warm", "recent"]);
      await waitFor(() => expect(listened()).toHaveLength(4));

      // The newest stored reply shows, without its tags.
      fireEvent.click(control("text")!);
      expect(document.querySelector('[data-text="reply"]')).toHaveTextContent(/^Hello! How can I help\?$/);

      fireEvent.click(screen.getByRole("button", { name: "Switch inference mode" }));
      const rows = within(await screen.findByRole("dialog", { name: "Inference mode" }))
        .getAllByRole("button")
        .filter((b) => b.textContent !== "");
      expect(rows.every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
    } finally {
      shell.remove();
      delete (navigator as { serviceWorker?: unknown }).serviceWorker;
    }
  });

  it("in a browser, warms the embedding model only once the screen has been shown", async () => {
    stubStartup();
    const { update } = renderScreen({ isVisible: false });
    await waitFor(() => expect(order).toContain("recent"));
    expect(order).not.toContain("warm");
    update({ isVisible: true });
    await waitFor(() => expect(order).toContain("warm"));
  });
});

describe("the walkthrough", () => {
  it("shows when due and onboarding is over, ends for the screen's life, and comes back from help", async () => {
    localStorage.removeItem(WALKTHROUGH_SEEN_KEY);
    const { update } = renderScreen({ onboardingActive: true });
    await act(async () => {});
    expect(screen.queryByRole("button", { name: /skip/i })).toBeNull();

    update({ onboardingActive: false });
    const skip = await screen.findByRole("button", { name: /skip/i });
    fireEvent.click(skip);
    await waitFor(() => expect(screen.queryByRole("button", { name: /skip/i })).toBeNull());

    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(await screen.findByRole("button", { name: /tour|walkthrough/i }));
    expect(await screen.findByRole("button", { name: /skip/i })).toBeInTheDocument();
  });
});

describe("hidden", () => {
  it("draws nothing while hidden and keeps its state for when it shows again", async () => {
    const { update, container } = renderScreen();
    await startConversation();
    fireEvent.click(control("text")!);
    const field = screen.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "remember me" } });
    fireEvent.submit(field);

    update({ isVisible: false });
    expect(container).toBeEmptyDOMElement();
    await act(async () => turn.finish());

    update({ isVisible: true });
    expect(control("mute")).not.toBeNull();
    expect(document.querySelector('[data-pane="text"]')).toHaveTextContent("remember me");
  });
});
