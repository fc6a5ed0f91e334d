import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import WellbeingPage from "./wellbeing-page.tsx";

const HOUR = 3_600_000;

async function openWith(entries: unknown[]) {
  await setMetadata("wellbeing_entries", JSON.stringify(entries));
  render(<WellbeingPage />);
  await screen.findByRole("heading", { level: 1, name: "Wellbeing" });
}

describe("WellbeingPage", () => {
  it("shows the figures and rows of the stored journal and adds an entry with its tags", async () => {
    const now = Date.now();
    await openWith([
      { ts: now - 2 * HOUR, mood: 4, note: "Walked", tags: ["outside"] },
      { ts: now - 26 * HOUR, mood: 2 },
    ]);
    await waitFor(() => expect(document.querySelectorAll("[data-entry]")).toHaveLength(2));
    expect(screen.getByText("Entries").nextSibling).toHaveTextContent("2");
    expect(screen.getByText("Average mood").nextSibling).toHaveTextContent("3.0");
    expect(screen.getByText("Your last 2 entries, felt as a wave.")).toBeInTheDocument();
    expect(screen.getByText("2h ago")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: /Great/ }));
    expect(screen.getByRole("button", { name: /Great/ })).toHaveAttribute("aria-pressed", "true");
    fireEvent.change(screen.getByLabelText("Note (optional)"), { target: { value: "  Sunny  " } });
    fireEvent.change(screen.getByLabelText("Tags (optional)"), { target: { value: ", work ,, sleep " } });
    fireEvent.click(screen.getByRole("button", { name: "Add entry" }));
    await screen.findByText("Saved.");
    const stored = JSON.parse(await getMetadata("wellbeing_entries"));
    expect(stored[0]).toMatchObject({ mood: 5, note: "Sunny", tags: ["work", "sleep"] });
    expect(stored).toHaveLength(3);
    // The form is back to its start.
    expect(screen.getByRole("button", { name: /Okay/ })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByLabelText("Note (optional)")).toHaveValue("");
  });

  it("clears the journal only when the prompt is answered yes", async () => {
    await openWith([{ ts: Date.now() - HOUR, mood: 3 }]);
    await waitFor(() => expect(document.querySelectorAll("[data-entry]")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Clear journal" }));
    const prompt = await screen.findByRole("dialog", { name: "Delete all journal entries? This can't be undone." });
    fireEvent.click(within(prompt).getByRole("button", { name: "Keep" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.querySelectorAll("[data-entry]")).toHaveLength(1);
    expect(JSON.parse(await getMetadata("wellbeing_entries"))).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Clear journal" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    await screen.findByText("No entries yet");
    expect(await getMetadata("wellbeing_entries")).toBe("[]");
    expect(screen.getByText("Log a few moods to see your wave take shape.")).toBeInTheDocument();
    expect(screen.getByText("Day streak").nextSibling).toHaveTextContent("—");
  });
});
