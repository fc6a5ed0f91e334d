import { fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { HelpPanel } from "./help-panel.tsx";

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function renderPanel() {
  const calls: string[] = [];
  render(
    <MemoryRouter initialEntries={["/talk"]}>
      <HelpPanel onClose={() => calls.push("close")} onReplayWalkthrough={() => calls.push("replay")} />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return calls;
}

describe("help panel", () => {
  it.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
    ["the backdrop", () => fireEvent.click(screen.getByRole("dialog"))],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
  ])("closes on %s", (_name, act) => {
    const calls = renderPanel();
    act();
    expect(calls).toEqual(["close"]);
  });

  it("closes before it asks for the tour again", () => {
    const calls = renderPanel();
    fireEvent.click(screen.getByRole("button", { name: "Replay tour" }));
    expect(calls).toEqual(["close", "replay"]);
  });

  it("leaves for /support and closes", () => {
    const calls = renderPanel();
    fireEvent.click(screen.getByRole("link", { name: "Support" }));
    expect(screen.getByTestId("where")).toHaveTextContent("/support");
    expect(calls).toEqual(["close"]);
  });

  it("lists the three keys and keeps its fixed texts in another language", () => {
    localStorage.setItem("orva_locale", "fr");
    renderPanel();
    const rows = within(screen.getByRole("list"))
      .getAllByRole("listitem")
      .map((li) => [
        li.querySelector("kbd")!.textContent,
        li.textContent!.replace(li.querySelector("kbd")!.textContent!, ""),
      ]);
    expect(rows).toEqual([
      ["Space", "Maintenir pour parler"],
      ["M", "Couper le micro"],
      ["Esc", "Interrompre"],
    ]);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Orva");
    expect(screen.getByRole("button", { name: "Close" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Support" })).toBeInTheDocument();
  });
});
