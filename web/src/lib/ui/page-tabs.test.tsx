import { fireEvent, render, screen } from "@testing-library/react";
import { PageTabs } from "./page-tabs.tsx";

const TABS = [
  { id: "all", label: "All" },
  { id: "open", label: "Open" },
  { id: "done", label: "Done" },
];

describe("page tabs", () => {
  it("calls onChange with the pressed id, again for the active tab, and keeps no selection itself", () => {
    const onChange = vi.fn();
    render(<PageTabs tabs={TABS} active="open" onChange={onChange} className="px-4" />);
    fireEvent.click(screen.getByRole("tab", { name: "Done" }));
    fireEvent.click(screen.getByRole("tab", { name: "Open" }));
    expect(onChange.mock.calls).toEqual([["done"], ["open"]]);
    expect(screen.getAllByRole("tab").map((tab) => tab.getAttribute("aria-selected"))).toEqual([
      "false",
      "true",
      "false",
    ]);
  });
  // How a bar too wide for its box scrolls is measured in chromium (tests/e2e/browser/surface.test.mjs).
});
