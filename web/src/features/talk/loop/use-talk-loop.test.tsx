import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { VoiceStateProvider, useVoiceState } from "../../../lib/voice-state.tsx";
import { MicrophoneView } from "../screen/microphone-view.tsx";
import { useTalkLoop } from "./use-talk-loop.ts";

type Callback = (payload: unknown) => void;

// The shell's injected object: records commands, answers the permission question with `granted`.
function fakeShell(granted: boolean) {
  const callbacks = new Map<number, Callback>();
  const listeners = new Map<string, number>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  let next = 1;
  const shell = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      if (cmd === "plugin:event|listen") {
        listeners.set(args.event as string, args.handler as number);
        return next++;
      }
      if (cmd === "request_mic_permission") return granted;
      return null;
    }),
    transformCallback: (fn: Callback) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number) => callbacks.delete(id),
    event: { registerListener: vi.fn(), unregisterListener: vi.fn() },
  };
  Object.defineProperty(window, "__SHELL__", { value: shell, configurable: true });
  const fire = (event: string) => callbacks.get(listeners.get(event)!)!({ event, id: 1, payload: null });
  const emitted = () =>
    calls
      .filter(([cmd, a]) => cmd === "plugin:event|emit" && a.event === "orva://voice-state")
      .map(([, a]) => a.payload);
  return { calls, listeners, fire, emitted };
}

function Screen() {
  const { loop } = useTalkLoop({ askAssistant: async () => {} });
  const view = loop.state.micView;
  return (
    <>
      <span data-testid="muted">{String(loop.state.muted)}</span>
      {view && (
        <MicrophoneView variant={view} onOpenSettings={loop.openMicSettings} onTryAgain={loop.retryMicrophone} />
      )}
    </>
  );
}

function Header() {
  const { primaryAction, vs } = useVoiceState();
  return (
    <button type="button" onClick={primaryAction}>
      {vs}
    </button>
  );
}

afterEach(() => {
  cleanup();
  delete (window as { __SHELL__?: unknown }).__SHELL__;
});

describe("the talk loop on the page", () => {
  it("publishes idle once at mount, follows the shell's events, and shows the shell's microphone view when refused", async () => {
    const shell = fakeShell(false);
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <VoiceStateProvider>
        <Header />
        <Screen />
      </VoiceStateProvider>,
    );
    await waitFor(() =>
      expect([...shell.listeners.keys()]).toEqual([
        "orva://listen",
        "orva://stop",
        "orva://clipboard",
        "orva://toggle",
      ]),
    );
    expect(shell.emitted()).toEqual(["idle"]);

    act(() => shell.fire("orva://listen"));
    expect(
      await screen.findByText("Microphone access was denied. Open System Settings to grant Orva microphone access."),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Open Microphone Settings" }));
    await waitFor(() => expect(shell.calls.some(([cmd]) => cmd === "open_mic_settings")).toBe(true));
    // Started with no microphone: nothing was published beyond the mount's "idle".
    expect(shell.emitted()).toEqual(["idle"]);

    // Once started, M acts on the loop from anywhere outside a field.
    fireEvent.keyDown(document.body, { key: "m", code: "KeyM" });
    expect(screen.getByTestId("muted")).toHaveTextContent("true");
  });

  it("the header's button runs the registered action until the screen unmounts", async () => {
    const shell = fakeShell(true);
    const getUserMedia = vi.fn(() => Promise.reject(new DOMException("no device", "NotFoundError")));
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { rerender } = render(
      <VoiceStateProvider>
        <Header />
        <Screen />
      </VoiceStateProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "idle" }));
    await waitFor(() => expect(getUserMedia).toHaveBeenCalledTimes(2));
    expect(shell.calls.filter(([cmd]) => cmd === "request_mic_permission")).toHaveLength(1);

    rerender(
      <VoiceStateProvider>
        <Header />
      </VoiceStateProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "idle" }));
    await act(async () => {});
    expect(getUserMedia).toHaveBeenCalledTimes(2);
    delete (navigator as { mediaDevices?: unknown }).mediaDevices;
  });
});
