import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import * as metadata from "../../lib/storage/metadata.ts";
import LearnPage from "./learn-page.tsx";
import { newReview } from "./schedule.ts";
import { cardFormToQuestion } from "./create-deck-form.tsx";

vi.mock("../../lib/storage/metadata.ts", async (original) => {
  const real = await original<typeof import("../../lib/storage/metadata.ts")>();
  return { ...real, setMetadata: vi.fn(real.setMetadata), getMetadata: vi.fn(real.getMetadata) };
});
const writes = () => vi.mocked(metadata.setMetadata).mock.calls.filter(([key]) => key === "learn_decks");
const stored = async () => JSON.parse(await metadata.getMetadata("learn_decks"));

const T0 = Date.now();
const deck = {
  id: "deck-mini",
  title: "Mini",
  createdAt: T0,
  cards: [
    {
      question: { id: "q-a", kind: "short", prompt: "Capital of Peru?", answer: "lima", topic: "americas" },
      review: newReview(T0),
    },
    {
      question: { id: "q-b", kind: "mcq", prompt: "2 + 2?", answer: 1, options: ["3", "4"], topic: "math" },
      review: newReview(T0),
    },
  ],
};

beforeEach(async () => {
  await metadata.setMetadata("learn_decks", JSON.stringify([deck]));
  vi.mocked(metadata.setMetadata).mockClear();
});

async function practice() {
  render(<LearnPage />);
  const card = (await screen.findByRole("heading", { name: "Mini" })).closest("li")!;
  expect(within(card).getByText("Due").nextSibling).toHaveTextContent("2");
  fireEvent.click(within(card).getByRole("button", { name: "Practice 2 due" }));
  await screen.findByText("Card 1 of 2");
  expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Practicing Mini");
}

describe("a practice session", () => {
  it("grades, schedules by the rating and writes the deck once, at its end", async () => {
    await practice();
    const check = screen.getByRole("button", { name: "Check" });
    expect(check).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Your answer"), { target: { value: " LIMA " } });
    fireEvent.click(check);
    expect(screen.getByRole("status")).toHaveTextContent("Correct");
    expect(screen.getByText("Answer: lima")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Good/ }));
    await screen.findByText("Card 2 of 2");
    fireEvent.click(screen.getByRole("button", { name: "3" }));
    fireEvent.click(screen.getByRole("button", { name: "Check" }));
    expect(screen.getByRole("status")).toHaveTextContent("Not quite");
    expect(screen.getByText("Answer: 4")).toBeInTheDocument();
    expect(writes()).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: /Hard/ }));
    await screen.findByText("Session complete");
    expect(screen.getByText("50%")).toBeInTheDocument();
    expect(screen.getByText("1 / 2 correct")).toBeInTheDocument();
    expect(screen.getByText("math")).toBeInTheDocument();
    await waitFor(() => expect(writes()).toHaveLength(1));
    const [saved] = await stored();
    expect(
      saved.cards.map((c: { review: { reps: number; intervalDays: number } }) => [
        c.review.reps,
        c.review.intervalDays,
      ]),
    ).toEqual([
      [1, 1],
      [0, 1],
    ]);
  });

  it("ended early stores nothing, and skipping rates the card 0", async () => {
    await practice();
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    await screen.findByText("Card 2 of 2");
    fireEvent.click(screen.getByRole("button", { name: "End session" }));
    await screen.findByRole("heading", { level: 1, name: "Learn" });
    expect(writes()).toHaveLength(0);
    expect(await stored()).toEqual([deck]);
  });
});

describe("decks made by hand", () => {
  it.each([
    [
      { kind: "mcq", prompt: "Capital?", options: " Lyon \n\n*  Paris\nNice", answer: "", topic: " " },
      { kind: "mcq", options: ["Lyon", "Paris", "Nice"], answer: 1 },
    ],
    [{ kind: "mcq", prompt: "Pick", options: "a\nb", answer: "", topic: "" }, { answer: 0 }],
    [{ kind: "mcq", prompt: "Pick", options: "only", answer: "", topic: "" }, null],
    [
      { kind: "numeric", prompt: "n?", options: "", answer: " 2.5 ", topic: "t" },
      { answer: 2.5, tolerance: 0, topic: "t" },
    ],
    [{ kind: "numeric", prompt: "n?", options: "", answer: "two", topic: "" }, null],
    [{ kind: "short", prompt: "  ", options: "", answer: "x", topic: "" }, null],
  ] as const)("the card form %j makes %j", (form, expected) => {
    const q = cardFormToQuestion({ ...form });
    if (expected === null) expect(q).toBeNull();
    else expect(q).toMatchObject(expected);
  });

  it("asks for a title and a card, then opens the decks with the new one", async () => {
    render(<LearnPage />);
    fireEvent.click(await screen.findByRole("tab", { name: /Create/ }));
    fireEvent.click(screen.getByRole("button", { name: "Save deck" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Give the deck a title.");
    fireEvent.change(screen.getByLabelText("Deck title"), { target: { value: " Verbs " } });
    fireEvent.click(screen.getByRole("button", { name: "Save deck" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Add at least one card.");
    fireEvent.change(screen.getByLabelText("Question"), { target: { value: "to be" } });
    fireEvent.change(screen.getByLabelText("Answer"), { target: { value: "ser" } });
    fireEvent.change(screen.getByLabelText("Topic (optional)"), { target: { value: "verbs" } });
    fireEvent.click(screen.getByRole("button", { name: "Add card" }));
    expect(screen.getByText("1 cards added")).toBeInTheDocument();
    expect(screen.getByLabelText("Question")).toHaveValue("");
    expect(screen.getByLabelText("Topic (optional)")).toHaveValue("verbs");
    fireEvent.click(screen.getByRole("button", { name: "Save deck" }));
    await screen.findByRole("heading", { name: "Verbs" });
    expect((await stored()).map((d: { title: string }) => d.title)).toEqual(["Mini", "Verbs"]);
  });

  it("a deck made before the stored decks arrive joins them", async () => {
    // The store answers the first read only when the test says so.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const read = vi.mocked(metadata.getMetadata).getMockImplementation()!;
    vi.mocked(metadata.getMetadata).mockImplementationOnce(async (key) => (await held, read(key)));
    render(<LearnPage />);
    fireEvent.click(await screen.findByRole("tab", { name: /Create/ }));
    fireEvent.change(screen.getByLabelText("Deck title"), { target: { value: "Verbs" } });
    fireEvent.change(screen.getByLabelText("Question"), { target: { value: "to be" } });
    fireEvent.change(screen.getByLabelText("Answer"), { target: { value: "ser" } });
    fireEvent.click(screen.getByRole("button", { name: "Add card" }));
    fireEvent.click(screen.getByRole("button", { name: "Save deck" }));
    release();
    await screen.findByRole("heading", { name: "Verbs" });
    expect(screen.getByRole("heading", { name: "Mini" })).toBeInTheDocument();
    expect((await stored()).map((d: { title: string }) => d.title)).toEqual(["Mini", "Verbs"]);
  });

  it("deletes a deck only on yes", async () => {
    render(<LearnPage />);
    const card = (await screen.findByRole("heading", { name: "Mini" })).closest("li")!;
    fireEvent.click(within(card).getByRole("button", { name: "Delete" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "No" }));
    expect(writes()).toHaveLength(0);
    fireEvent.click(within(card).getByRole("button", { name: "Delete" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Yes" }));
    await screen.findByText("No decks yet");
    expect(await stored()).toEqual([]);
  });
});
