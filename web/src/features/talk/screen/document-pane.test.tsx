import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { DOCUMENT_COPIED_MS, DocumentPane } from "./document-pane.tsx";

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function renderPane(savedId: string | null, writeClipboard = vi.fn(async () => {})) {
  const onClose = vi.fn();
  const view = render(
    <MemoryRouter initialEntries={["/talk"]}>
      <DocumentPane
        title="Trip plan"
        content={"# Trip\n\n- [x] tickets"}
        savedId={savedId}
        onClose={onClose}
        writeClipboard={writeClipboard}
      />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return { onClose, writeClipboard, ...view };
}

describe("document pane", () => {
  it("renders the document's Markdown under its title", async () => {
    renderPane("doc-1");
    // The Markdown renderer is a chunk of its own: under a loaded machine it can take more than a second.
    expect(await screen.findByRole("heading", { level: 1, name: "Trip" }, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "Trip plan" })).toBeInTheDocument();
    expect(screen.getByRole("checkbox")).toBeChecked();
  });

  it("keeps saying it is saving until the id is known, then links to the document and closes on the way", async () => {
    const { onClose, rerender } = renderPane(null);
    expect(screen.getByText("Saving…")).toBeInTheDocument();
    expect(screen.queryByRole("link")).toBeNull();
    rerender(
      <MemoryRouter initialEntries={["/talk"]}>
        <DocumentPane title="Trip plan" content="x" savedId="doc-17/../x" onClose={onClose} />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole("link", { name: "View in Documents" }));
    expect(screen.getByTestId("where")).toHaveTextContent("/documents/doc-17%2F..%2Fx");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the backdrop", () => fireEvent.click(screen.getByRole("dialog"))],
    ["the cross", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
  ])("closes on %s", (_name, act) => {
    const { onClose } = renderPane("doc-1");
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("copies the document text and reads Copied for two seconds", async () => {
    vi.useFakeTimers();
    try {
      const { writeClipboard } = renderPane("doc-1");
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
      expect(writeClipboard).toHaveBeenCalledWith("# Trip\n\n- [x] tickets");
      expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(DOCUMENT_COPIED_MS - 1));
      expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it("stays on Copy when the clipboard refuses", async () => {
    renderPane(
      "doc-1",
      vi.fn(async () => Promise.reject(new Error("denied"))),
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
  });
});
