import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useContext, useEffect } from "react";
import { ToastContext, ToastProvider } from "./toast.tsx";
import { VoiceStateProvider, useVoiceState, type VoiceStateValue } from "./voice-state.tsx";

describe("voice state", () => {
  let seen: VoiceStateValue;
  let headerRenders = 0;

  function Header() {
    const voice = useVoiceState();
    seen = voice;
    headerRenders++;
    return (
      <button type="button" onClick={voice.primaryAction}>
        {voice.vs}:{voice.transcript}
      </button>
    );
  }

  beforeEach(() => {
    headerRenders = 0;
  });

  it("changes only the fields given; an empty text counts as a value", () => {
    render(
      <VoiceStateProvider>
        <Header />
      </VoiceStateProvider>,
    );
    act(() => seen.setVoiceState({ transcript: "hello", lastResponse: "hi" }));
    act(() => seen.setVoiceState({ vs: "thinking" }));
    expect(seen).toMatchObject({ vs: "thinking", transcript: "hello", lastResponse: "hi", amplitude: 0 });
    act(() => seen.setVoiceState({ transcript: "", vs: undefined }));
    expect(seen).toMatchObject({ vs: "thinking", transcript: "" });
  });

  it("runs the registered action without re-rendering readers, and nothing when none is set", async () => {
    const user = userEvent.setup();
    const first = vi.fn();
    const second = vi.fn();
    render(
      <VoiceStateProvider>
        <Header />
      </VoiceStateProvider>,
    );
    await user.click(screen.getByRole("button"));
    const rendersBefore = headerRenders;
    act(() => seen.registerControl(first));
    act(() => seen.registerControl(second));
    expect(headerRenders).toBe(rendersBefore);
    await user.click(screen.getByRole("button"));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
    act(() => seen.registerControl(null));
    await user.click(screen.getByRole("button"));
    expect(second).toHaveBeenCalledOnce();
  });

  it("a press before any control asks for one and runs it once, as soon as it is installed", async () => {
    const user = userEvent.setup();
    const asked = vi.fn();
    const control = vi.fn();
    render(
      <VoiceStateProvider onActionBeforeControl={asked}>
        <Header />
      </VoiceStateProvider>,
    );
    await user.click(screen.getByRole("button"));
    expect(asked).toHaveBeenCalledOnce();
    act(() => seen.registerControl(control));
    expect(control).toHaveBeenCalledOnce();
    act(() => seen.registerControl(control));
    expect(control).toHaveBeenCalledOnce();
  });

  it("gives inert defaults outside a provider", () => {
    render(<Header />);
    expect(seen).toMatchObject({ vs: "idle", amplitude: 0, transcript: "", lastResponse: "" });
    expect(() => seen.primaryAction()).not.toThrow();
  });
});

describe("toast", () => {
  it("shows a notice for 3 s; outside a provider the context is null", () => {
    vi.useFakeTimers();
    try {
      let outside: unknown = "unset";
      function Outside() {
        outside = useContext(ToastContext);
        return null;
      }
      function Raiser() {
        const ctx = useContext(ToastContext);
        useEffect(() => ctx?.toast({ message: "Saved", type: "success" }), [ctx]);
        return null;
      }
      render(<Outside />);
      expect(outside).toBeNull();
      render(
        <ToastProvider>
          <Raiser />
        </ToastProvider>,
      );
      expect(screen.getByRole("status")).toHaveTextContent("Saved");
      act(() => vi.advanceTimersByTime(2999));
      expect(screen.queryByText("Saved")).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByText("Saved")).not.toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });
});
