import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { KeyboardShortcuts } from "./keyboard-shortcuts.tsx";

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function renderShortcuts() {
  render(
    <MemoryRouter initialEntries={["/brief"]}>
      <KeyboardShortcuts />
      <input aria-label="field" />
      <textarea aria-label="notes" />
      <div aria-label="editor" contentEditable suppressContentEditableWarning />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId("where").textContent;
const overlay = () => screen.queryByRole("dialog", { name: "Keyboard shortcuts" });

/** Dispatches a key-down on `target` and tells whether its default was prevented. */
function press(target: Element, init: KeyboardEventInit): boolean {
  return !fireEvent.keyDown(target, init);
}

describe("shortcut keys", () => {
  it.each<[string, KeyboardEventInit, string | null]>([
    ["Ctrl+T", { key: "t", ctrlKey: true }, "/talk"],
    ["Meta+e", { key: "e", metaKey: true }, "/explore"],
    ["Ctrl+D", { key: "d", ctrlKey: true }, "/documents"],
    ["Meta+p", { key: "p", metaKey: true }, "/profile"],
    ["Ctrl+Shift+P", { key: "P", ctrlKey: true, shiftKey: true }, null],
    ["a bare t", { key: "t" }, null],
    ["Ctrl+x", { key: "x", ctrlKey: true }, null],
  ])("%s on the page", (_name, init, route) => {
    renderShortcuts();
    const prevented = press(document.body, init);
    expect(where()).toBe(route ?? "/brief");
    expect(prevented).toBe(route !== null);
  });

  it.each(["field", "notes", "editor"])("does nothing while typing in the %s", (name) => {
    renderShortcuts();
    const target = screen.getByLabelText(name);
    expect(press(target, { key: "t", ctrlKey: true })).toBe(false);
    expect(press(target, { key: "?" })).toBe(false);
    expect(where()).toBe("/brief");
    expect(overlay()).toBeNull();
  });

  it("toggles the overlay with ?, closes it with Escape, and keeps navigating while it is open", () => {
    renderShortcuts();
    expect(press(document.body, { key: "?", shiftKey: true })).toBe(true);
    expect(overlay()).toBeInTheDocument();
    press(document.body, { key: "?" });
    expect(overlay()).toBeNull();
    press(document.body, { key: "?" });
    press(document.body, { key: "t", ctrlKey: true });
    expect(where()).toBe("/talk");
    expect(overlay()).toBeInTheDocument();
    press(document.body, { key: "Escape" });
    expect(overlay()).toBeNull();
  });
});

describe("overlay", () => {
  it("is a modal dialog whose close button takes and keeps the focus", () => {
    renderShortcuts();
    press(document.body, { key: "?" });
    const dialog = overlay()!;
    expect(dialog).toHaveAttribute("aria-modal", "true");
    const close = screen.getByRole("button", { name: "Close keyboard shortcuts" });
    expect(close).toHaveFocus();
    expect(press(close, { key: "Tab" })).toBe(true);
    expect(close).toHaveFocus();
    expect(press(close, { key: "Tab", shiftKey: true })).toBe(true);
    expect(close).toHaveFocus();
  });

  it("closes on a click outside the dialog, not inside, and on its close button", () => {
    renderShortcuts();
    press(document.body, { key: "?" });
    fireEvent.click(screen.getByText("Keyboard Shortcuts"));
    expect(overlay()).toBeInTheDocument();
    fireEvent.click(overlay()!);
    expect(overlay()).toBeNull();
    press(document.body, { key: "?" });
    fireEvent.click(screen.getByRole("button", { name: "Close keyboard shortcuts" }));
    expect(overlay()).toBeNull();
  });

  it.each([
    ["MacIntel", ["⌘T", "⌘E", "⌘D", "⌘P", "?"]],
    ["iPhone", ["⌘T", "⌘E", "⌘D", "⌘P", "?"]],
    ["Linux x86_64", ["Ctrl+T", "Ctrl+E", "Ctrl+D", "Ctrl+P", "?"]],
    ["Win32", ["Ctrl+T", "Ctrl+E", "Ctrl+D", "Ctrl+P", "?"]],
  ])("labels the keys for %s", (platform, labels) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    renderShortcuts();
    press(document.body, { key: "?" });
    const caps = Array.from(overlay()!.querySelectorAll("kbd")).map((k) => k.textContent);
    expect(caps).toEqual(labels);
  });

  it("keeps the descriptions in English in another language", () => {
    localStorage.setItem("orva_locale", "ja");
    renderShortcuts();
    press(document.body, { key: "?" });
    expect(screen.getByRole("dialog", { name: "キーボードショートカット" })).toHaveTextContent("Go to Documents");
  });
});
