import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useState } from "react";
import { Walkthrough } from "./walkthrough.tsx";
import { useWalkthroughPending } from "./walkthrough-pending.ts";

const title = () => screen.getByRole("dialog").querySelector("h2")!.textContent;

// The Talk screen's use: shown while pending or on replay, hidden once done.
function Host({ onDone }: { onDone: () => void }) {
  const pending = useWalkthroughPending();
  const [replay, setReplay] = useState(false);
  const [ended, setEnded] = useState(false);
  return (
    <>
      <span data-testid="pending">{String(pending)}</span>
      <button type="button" onClick={() => setReplay(true)}>
        replay
      </button>
      {(replay || (pending && !ended)) && (
        <Walkthrough
          onDone={() => {
            setReplay(false);
            setEnded(true);
            onDone();
          }}
        />
      )}
    </>
  );
}

describe("walkthrough", () => {
  it("walks five steps with Enter, stores the flag, and the hook turns false in this tab", () => {
    const onDone = vi.fn();
    render(<Host onDone={onDone} />);
    expect(screen.getByTestId("pending")).toHaveTextContent("true");
    const titles: string[] = [];
    for (let i = 0; i < 5; i++) {
      titles.push(title()!);
      fireEvent.keyDown(window, { key: "Enter" });
    }
    expect(titles).toEqual(["This is Orva", "Wake her up", "Your controls", "Keyboard shortcuts", "Your account"]);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("orva_walkthrough_seen")).toBe("1");
    expect(screen.getByTestId("pending")).toHaveTextContent("false");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("moves on with Space by its key code and with the primary button; Go and no Skip on the last step", () => {
    render(<Walkthrough onDone={() => {}} />);
    expect(fireEvent.keyDown(window, { key: " ", code: "Space" })).toBe(false);
    expect(title()).toBe("Wake her up");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(title()).toBe("Your account");
    expect(screen.getByRole("button", { name: "Go" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Skip" })).toBeNull();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["Skip", () => fireEvent.click(screen.getByRole("button", { name: "Skip" }))],
  ])("ends at once on step 1 with %s and stores the flag", (_name, end) => {
    const onDone = vi.fn();
    render(<Walkthrough onDone={onDone} />);
    end();
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("orva_walkthrough_seen")).toBe("1");
  });

  it("shows step 1 again on a replay although the flag is set", () => {
    localStorage.setItem("orva_walkthrough_seen", "1");
    render(<Host onDone={() => {}} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "replay" }));
    expect(title()).toBe("This is Orva");
  });

  it("lets the page under the spotlight take pointer input", () => {
    render(<Walkthrough onDone={() => {}} />);
    expect(screen.getByTestId("walkthrough-spotlight")).toHaveClass("pointer-events-none");
  });
});

describe("useWalkthroughPending", () => {
  it.each([
    [null, true],
    ["", true],
    ["1", false],
  ])("reads a stored %j as pending %s", (stored, pending) => {
    if (stored !== null) localStorage.setItem("orva_walkthrough_seen", stored);
    expect(renderHook(() => useWalkthroughPending()).result.current).toBe(pending);
  });

  it("re-reads the flag on a storage event from another page", () => {
    const { result } = renderHook(() => useWalkthroughPending());
    expect(result.current).toBe(true);
    localStorage.setItem("orva_walkthrough_seen", "1");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "orva_walkthrough_seen" }));
    });
    expect(result.current).toBe(false);
  });
});
