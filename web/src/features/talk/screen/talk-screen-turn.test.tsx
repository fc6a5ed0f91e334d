// The screen with its real turn, over the stand-in's talk stream and speech,
// the real local store (on a fake IndexedDB) and a recorded playback.
import "fake-indexeddb/auto";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ComponentType } from "react";
import { MemoryRouter } from "react-router";
import { installFakeShell } from "../../../../test-support/fake-shell.ts";
import { useStandIn } from "../../../../test-support/stand-in.ts";
import { WALKTHROUGH_SEEN_KEY } from "../../../lib/ui/walkthrough-pending.ts";
import { installFakeMedia } from "./screen-fakes.ts";

vi.mock("../../../lib/body/particle-orb.tsx", () => ({
  default: ({ state }: { state?: string }) => <div data-body={state} />,
}));

const { standIn, ready } = useStandIn();
let TalkScreen: ComponentType<{ isVisible?: boolean }>;
let VoiceStateProvider: ComponentType<{ children: React.ReactNode }>;
let useVoiceState: () => { vs: string };
let AudioEngine: typeof import("../../../lib/audio/audio-engine.ts").AudioEngine;
let recentConversations: typeof import("../../../lib/storage/local-store.ts").recentConversations;
let startupDeps: typeof import("./startup.ts").defaultStartupDeps;
let attachmentDevices: typeof import("./attachments.ts").browserDeps;

beforeAll(async () => {
  await ready;
  ({ TalkScreen } = await import("./talk-screen.tsx"));
  ({ VoiceStateProvider, useVoiceState } = await import("../../../lib/voice-state.tsx"));
  ({ AudioEngine } = await import("../../../lib/audio/audio-engine.ts"));
  ({ recentConversations } = await import("../../../lib/storage/local-store.ts"));
  ({ defaultStartupDeps: startupDeps } = await import("./startup.ts"));
  ({ browserDeps: attachmentDevices } = await import("./attachments.ts"));
});

let removeMedia = () => {};

beforeEach(() => {
  localStorage.setItem(WALKTHROUGH_SEEN_KEY, "1");
  removeMedia = installFakeMedia();
});

afterEach(() => removeMedia());

function VoiceProbe() {
  return <output data-testid="voice">{useVoiceState().vs}</output>;
}

function renderScreen(isVisible = true) {
  const view = (visible: boolean) => (
    <MemoryRouter>
      <VoiceStateProvider>
        <VoiceProbe />
        <TalkScreen isVisible={visible} />
      </VoiceStateProvider>
    </MemoryRouter>
  );
  const result = render(view(isVisible));
  return { ...result, show: (visible: boolean) => result.rerender(view(visible)) };
}

const voice = () => screen.getByTestId("voice").textContent;

describe("a typed turn through the whole screen", () => {
  it("streams, speaks and stores the reply, and finishes while the screen is hidden", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const main = standIn().main;
    main.speechAudio = Buffer.from([0xff, 0xf3, 0x40, 0xc4]);
    main.talk = {
      lines: [{ text: "[emotion:warm]Hello there. " }, { text: "How can I help?" }, "data: [DONE]"],
      cut: "lines",
      chunkDelayMs: 150,
    };
    const played: number[] = [];
    vi.spyOn(AudioEngine.prototype, "playBytes").mockImplementation(async (bytes, options = {}) => {
      played.push(bytes.byteLength);
      options.onAmplitude?.(0.4);
      await new Promise((resolve) => setTimeout(resolve, 20));
      options.onAmplitude?.(0);
    });

    const { container, show } = renderScreen();
    fireEvent.click(document.querySelector('[data-layer="tap"]')!);
    const field = (await screen.findByRole("textbox")) as HTMLInputElement;
    await waitFor(() => expect(voice()).toBe("listening"));
    fireEvent.change(field, { target: { value: "hello there" } });
    fireEvent.submit(field);

    await waitFor(() => expect(voice()).toBe("speaking"));
    show(false);
    expect(container.querySelector('[data-screen="talk"]')).toBeNull();

    await waitFor(() => expect(voice()).toBe("listening"), { timeout: 5000 });
    expect(main.calls("POST", "/tts-free").map((c) => c.json.text)).toEqual(["Hello there.", "How can I help?"]);
    expect(played).toEqual([4, 4]);
    const stored = await recentConversations(6);
    expect(stored.map((t) => [t.userMessage, t.assistantMessage])).toEqual([
      ["hello there", "Hello there. How can I help?"],
    ]);

    show(true);
    fireEvent.click(document.querySelector('[data-control="text"]')!);
    expect(document.querySelector('[data-text="reply"]')).toHaveTextContent(/^Hello there\. How can I help\?$/);
    await act(async () => {});
  });

  it("shows a failed turn's error with Retry, which asks the same text again", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(AudioEngine.prototype, "playBytes").mockResolvedValue();
    const main = standIn().main;
    main.speechAudio = Buffer.from([0xff, 0xf3, 0x40, 0xc4]);
    main.talk = { lines: [{ text: "Sunny." }, "data: [DONE]"], cut: "lines" };
    main.script("POST", "/talk-free", { status: 500, body: { error: "down" } });

    renderScreen();
    fireEvent.click(document.querySelector('[data-layer="tap"]')!);
    const field = (await screen.findByRole("textbox")) as HTMLInputElement;
    await waitFor(() => expect(voice()).toBe("listening"));
    fireEvent.change(field, { target: { value: "weather?" } });
    fireEvent.submit(field);

    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("Something went wrong. Try again.");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    await waitFor(() => expect(main.calls("POST", "/talk-free")).toHaveLength(2));
    expect(main.calls("POST", "/talk-free").map((c) => c.json.messages.at(-1).content)).toEqual([
      "weather?",
      "weather?",
    ]);
    await waitFor(() => expect(voice()).toBe("listening"));
  });

  it("inside the shell, a meeting running since before a reload shows, and its transcript goes with the next request", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(AudioEngine.prototype, "playBytes").mockResolvedValue();
    const shell = installFakeShell((cmd) => (cmd === "get_capture_status" ? "capturing" : null));
    try {
      const main = standIn().main;
      main.talk = { lines: [{ text: "Noted." }, "data: [DONE]"], cut: "lines" };
      renderScreen();
      expect(await screen.findByText("Transcribing…")).toBeInTheDocument();
      expect(document.querySelector('[data-control="meeting"]')).toHaveAttribute("title", "Stop meeting transcription");
      const long = "x".repeat(9000);
      act(() => shell.emit("meeting_segment", { speaker: "Them", text: "the budget is final" }));
      act(() => shell.emit("meeting_segment", { speaker: "You", text: long }));

      fireEvent.click(document.querySelector('[data-layer="tap"]')!);
      const field = (await screen.findByRole("textbox")) as HTMLInputElement;
      await waitFor(() => expect(voice()).toBe("listening"));
      fireEvent.change(field, { target: { value: "what did they decide?" } });
      fireEvent.submit(field);
      await waitFor(() => expect(main.calls("POST", "/talk-free")).toHaveLength(1));
      const sent = main.calls("POST", "/talk-free")[0]!.json.meetingTranscript as string;
      expect(sent).toHaveLength(8000);
      expect(sent.startsWith("Them: the budget is final\nYou: xxx")).toBe(true);
      await waitFor(() => expect(voice()).toBe("listening"));
    } finally {
      shell.remove();
    }
  });

  it("a message typed before the stored history arrives keeps its place after it", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(AudioEngine.prototype, "playBytes").mockResolvedValue();
    let release!: () => void;
    const stored = new Promise<void>((resolve) => (release = resolve));
    vi.spyOn(startupDeps, "recentConversations").mockImplementation(async () => {
      await stored;
      return [{ id: "old", sessionId: "s", userMessage: "earlier", assistantMessage: "before", createdAt: 1 }];
    });
    const main = standIn().main;
    main.speechAudio = Buffer.from([0xff, 0xf3, 0x40, 0xc4]);
    main.talk = { lines: [{ text: "Now." }, "data: [DONE]"], cut: "lines" };

    renderScreen();
    fireEvent.click(document.querySelector('[data-layer="tap"]')!);
    const field = (await screen.findByRole("textbox")) as HTMLInputElement;
    await waitFor(() => expect(voice()).toBe("listening"));
    fireEvent.click(document.querySelector('[data-control="text"]')!);
    fireEvent.change(field, { target: { value: "first" } });
    fireEvent.submit(field);
    await waitFor(() => expect(document.querySelector('[data-text="reply"]')).toHaveTextContent(/^Now\.$/));
    await waitFor(() => expect(voice()).toBe("listening"));
    await act(async () => release());

    // The stored reply does not replace the one on screen; the next request has every message in order.
    expect(document.querySelector('[data-text="reply"]')).toHaveTextContent(/^Now\.$/);
    fireEvent.change(field, { target: { value: "second" } });
    fireEvent.submit(field);
    await waitFor(() => expect(main.calls("POST", "/talk-free")).toHaveLength(2));
    const messages = main.calls("POST", "/talk-free")[1]!.json.messages as Array<{ content: string }>;
    expect(messages.map((m) => m.content)).toEqual(["earlier", "before", "first", "Now.", "second"]);
    await waitFor(() => expect(voice()).toBe("listening"));
  });

  it("the next request takes the pending attachments: the newer image and the file, and the chip empties", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(AudioEngine.prototype, "playBytes").mockResolvedValue();
    const track = { stop: vi.fn() };
    const capture = async () => ({ getTracks: () => [track] }) as unknown as MediaStream;
    vi.spyOn(attachmentDevices, "getUserMedia").mockImplementation(capture);
    vi.spyOn(attachmentDevices, "getDisplayMedia").mockImplementation(capture);
    vi.spyOn(attachmentDevices, "grabFrame").mockImplementation(async (_stream, settings) =>
      settings.maxWidth === 1920 ? "data:image/jpeg;base64,U0NSRUVO" : "data:image/jpeg;base64,UEhPVE8=",
    );
    vi.spyOn(attachmentDevices, "pickFile").mockResolvedValue(new File(["y".repeat(20_000)], "notes.md"));
    // Display capture offered: the screen control shows.
    Object.assign(navigator.mediaDevices, { getDisplayMedia: capture });
    const main = standIn().main;
    main.speechAudio = Buffer.from([0xff, 0xf3, 0x40, 0xc4]);
    main.talk = { lines: [{ text: "Got them." }, "data: [DONE]"], cut: "lines" };

    renderScreen();
    const click = (name: string) => fireEvent.click(document.querySelector(`[data-control="${name}"]`)!);
    click("photo");
    expect(await screen.findByText("Photo ready")).toBeInTheDocument();
    expect(track.stop).toHaveBeenCalled(); // the camera is let go once the frame is drawn
    click("file");
    await waitFor(() => expect(attachmentDevices.pickFile).toHaveBeenCalled());
    await act(async () => {});
    expect(screen.getByText("Photo ready")).toBeInTheDocument(); // the image's text wins over the file's name
    click("screen");
    expect(await screen.findByText("Screenshot ready")).toBeInTheDocument();

    fireEvent.click(document.querySelector('[data-layer="tap"]')!);
    const field = (await screen.findByRole("textbox")) as HTMLInputElement;
    await waitFor(() => expect(voice()).toBe("listening"));
    fireEvent.change(field, { target: { value: "look at these" } });
    fireEvent.submit(field);
    await waitFor(() => expect(main.calls("POST", "/talk-free")).toHaveLength(1));
    const body = main.calls("POST", "/talk-free")[0]!.json;
    expect(body.attachment).toEqual({ base64: "U0NSRUVO", mimeType: "image/jpeg" });
    expect(body.fileContext).toBe(`[File: notes.md]\n${"y".repeat(8000)}`);
    await waitFor(() => expect(screen.queryByText("Screenshot ready")).toBeNull());
    await waitFor(() => expect(voice()).toBe("listening"));
  });
});
