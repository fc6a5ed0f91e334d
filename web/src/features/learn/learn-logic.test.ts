import "fake-indexeddb/auto";
import { gradeAnswers, isAnswerCorrect, normalizeAnswer, type LearnQuestion } from "./grading.ts";
import { DAY_MS, dueIn, formatDueIn, newReview, scheduleReview } from "./schedule.ts";
import { SEED_DECKS } from "./seed-decks.ts";
import { scoreSpokenAnswer } from "./spoken-score.ts";
import { validateImportedQuestion } from "./validate-question.ts";

const card = (id: string) => SEED_DECKS.flatMap((d) => d.cards).find((c) => c.question.id === id)!.question;
const T0 = 1_760_000_000_000;

describe("the scheduler", () => {
  it("follows grades 3, 5 and 4 from a new card", () => {
    const first = scheduleReview(newReview(T0), 3, T0);
    expect(first).toEqual({ ef: expect.closeTo(2.36, 10), reps: 1, intervalDays: 1, dueAtMs: T0 + DAY_MS });
    const second = scheduleReview(first, 5, T0);
    expect(second).toEqual({ ef: expect.closeTo(2.46, 10), reps: 2, intervalDays: 6, dueAtMs: T0 + 6 * DAY_MS });
    const third = scheduleReview(second, 4, T0);
    expect(third).toEqual({ ef: expect.closeTo(2.46, 10), reps: 3, intervalDays: 15, dueAtMs: T0 + 15 * DAY_MS });
  });

  it("starts a card over on grade 2, never lowers ease below 1.3 and clamps grades", () => {
    expect(scheduleReview({ ef: 2.5, reps: 4, intervalDays: 30, dueAtMs: 0 }, 2, T0)).toEqual({
      ef: expect.closeTo(2.18, 10),
      reps: 0,
      intervalDays: 1,
      dueAtMs: T0 + DAY_MS,
    });
    expect(scheduleReview({ ef: 1.4, reps: 0, intervalDays: 0, dueAtMs: 0 }, 0, T0).ef).toBe(1.3);
    const base = { ef: 2, reps: 2, intervalDays: 6, dueAtMs: 0 };
    expect(scheduleReview(base, -3, T0)).toEqual(scheduleReview(base, 0, T0));
    expect(scheduleReview(base, 7.6, T0)).toEqual(scheduleReview(base, 5, T0));
    expect(scheduleReview(base, 2.5, T0).reps).toBe(3); // halves round up
  });

  it.each([
    [0, "now"],
    [20_000, "in 1m"],
    [45 * 60_000, "in 45m"],
    [59.6 * 60_000, "in 1h"],
    [30 * 3_600_000, "tomorrow"],
    [4 * DAY_MS, "in 4d"],
  ])("a card due %i ms from now reads %s", (ahead, text) => {
    expect(formatDueIn(T0 + ahead, T0)).toBe(text);
    expect(dueIn(T0 + ahead, T0).key).toMatch(/^time/);
  });
});

describe("grading", () => {
  it("strips case, accents and signs", () => {
    expect(normalizeAnswer("  ¡HOLA!  ")).toBe("hola");
    expect(normalizeAnswer("Brasília")).toBe("brasilia");
    expect(normalizeAnswer("Straße ねこ")).toBe("stra e");
  });

  it.each<[string, string | number, boolean]>([
    ["es-hello", "  ¡HOLA!  ", true],
    ["es-water", "el agua", true],
    ["es-water", "la agua", false],
    ["cap-br", "Brasília", true],
    ["es-cat", "Gato", true],
    ["es-cat", "perro", false],
    ["es-cat", 1, true],
    ["es-cat", "1", true],
    ["gk-continents", "seven", false],
    ["gk-continents", "7 continents", true],
    ["gk-speed-light", "300,500", true],
    ["gk-speed-light", "301,000", false],
    ["gk-elements", 116, true],
    ["gk-capital-jp", "", false],
    ["gk-capital-jp", "!!!", false],
  ])("%s answered %j is right: %s", (id, given, right) => {
    expect(isAnswerCorrect(card(id), given)).toBe(right);
  });

  it("a choice of kana is graded by the option as written", () => {
    const kana: LearnQuestion = { id: "k", kind: "mcq", prompt: "no?", answer: 2, options: ["ね", "ぬ", "の", "な"] };
    expect(isAnswerCorrect(kana, " の ")).toBe(true);
    expect(isAnswerCorrect(kana, "ね")).toBe(false);
    expect(isAnswerCorrect(kana, "?")).toBe(false);
  });

  it("a numeric card without a number is never right, not even for an answer of 0", () => {
    const zero: LearnQuestion = { id: "z", kind: "numeric", prompt: "0?", answer: 0 };
    expect(isAnswerCorrect(zero, "none")).toBe(false);
    expect(isAnswerCorrect(zero, "0")).toBe(true);
  });

  it("counts a session and lists weak topics by misses, ties in order of first miss", () => {
    const questions = ["es-hello", "es-cat", "es-numbers", "es-water", "es-bread"].map(card);
    const result = gradeAnswers(
      { id: "d", title: "D", questions },
      { "es-hello": "hola", "es-cat": 0, "es-numbers": 3, "es-water": "", "es-bread": "" },
    );
    expect(result).toMatchObject({
      total: 5,
      correct: 1,
      pct: 0.2,
      weakTopics: ["food & drink", "animals", "numbers"],
    });
    expect(gradeAnswers({ id: "e", title: "E", questions: [] }, {}).pct).toBe(0);
  });
});

describe("spoken answers", () => {
  it("score by edit distance of the normalised texts", () => {
    const { score, ok } = scoreSpokenAnswer("agua", "el agua");
    expect(score).toBeCloseTo(4 / 7, 5);
    expect(ok).toBe(false);
    expect(scoreSpokenAnswer("Canberra", "canberra.")).toEqual({ score: 1, ok: true });
    expect(scoreSpokenAnswer("pájaro", "pajaro", { ignoreDiacritics: true }).ok).toBe(true);
    expect(scoreSpokenAnswer("ねこ", "ねこ").score).toBe(1);
  });
});

describe("imported questions", () => {
  it.each<[string, unknown, Partial<LearnQuestion> | null]>([
    [
      "a short card, trimmed",
      { kind: "short", prompt: " 2+2? ", answer: " 4 ", topic: " math " },
      { prompt: "2+2?", answer: "4", topic: "math" },
    ],
    [
      "accepted forms kept untrimmed, blanks dropped",
      { kind: "short", prompt: "p", answer: "a", accept: [" b ", "", 3] },
      { accept: [" b "] },
    ],
    ["no accepted form left", { kind: "short", prompt: "p", answer: "a", accept: [""] }, { accept: undefined }],
    [
      "options that are not texts dropped",
      { kind: "mcq", prompt: "p", options: ["a", 5, "b", "c"], answer: 2 },
      { options: ["a", "b", "c"], answer: 2 },
    ],
    ["an answer past the kept options", { kind: "mcq", prompt: "p", options: ["a", 5, "b"], answer: 2 }, null],
    ["one option", { kind: "mcq", prompt: "p", options: ["a"], answer: 0 }, null],
    ["a numeric text", { kind: "numeric", prompt: "p", answer: "12.5", tolerance: -1 }, { answer: 12.5, tolerance: 0 }],
    ["a numeric card without a number", { kind: "numeric", prompt: "p", answer: "many" }, null],
    ["a blank prompt", { kind: "short", prompt: "  ", answer: "a" }, null],
    ["an unknown kind", { kind: "essay", prompt: "p", answer: "a" }, null],
    ["a list", [], null],
  ])("%s", (_name, value, expected) => {
    const got = validateImportedQuestion(value);
    if (expected === null) expect(got).toBeNull();
    else {
      expect(got).toMatchObject(Object.fromEntries(Object.entries(expected).filter(([, v]) => v !== undefined)));
      for (const [k, v] of Object.entries(expected)) if (v === undefined) expect(got).not.toHaveProperty(k);
      expect(got!.id).toMatch(/^q-/);
    }
  });
});

describe("the deck store", () => {
  let store: typeof import("./deck-store.ts");
  let metadata: typeof import("../../lib/storage/metadata.ts");
  beforeEach(async () => {
    const { IDBFactory } = await import("fake-indexeddb");
    globalThis.indexedDB = new IDBFactory();
    vi.resetModules();
    store = await import("./deck-store.ts");
    metadata = await import("../../lib/storage/metadata.ts");
  });

  it("seeds the three starter decks when nothing or an empty list is stored", async () => {
    const decks = await store.loadDecks(T0);
    expect(decks.map((d) => [d.id, d.cards.length])).toEqual([
      ["seed-spanish-101", 10],
      ["seed-general-knowledge", 8],
      ["seed-world-capitals", 7],
    ]);
    expect(decks.every((d) => d.seeded && d.cards.every((c) => c.review.dueAtMs === T0))).toBe(true);
    await metadata.setMetadata("learn_decks", "[]");
    expect(await store.loadDecks(T0 + 1)).toHaveLength(3);
    expect(await metadata.getMetadata("learn_decks_unreadable")).toBe("");
  });

  it("keeps an unreadable list aside before writing the starter decks", async () => {
    await metadata.setMetadata("learn_decks", '[{"id":"mine", "cards": [');
    await store.loadDecks(T0);
    expect(await metadata.getMetadata("learn_decks_unreadable")).toBe('[{"id":"mine", "cards": [');
    expect(JSON.parse(await metadata.getMetadata("learn_decks"))).toHaveLength(3);
  });

  it("leaves out a deck without cards and a card that cannot be asked, keeping the rest", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const good = { question: { id: "q-1", kind: "short", prompt: "p", answer: "a" }, review: newReview(T0) };
    const bad = { question: { id: "q-2", kind: "mcq", prompt: "p", options: ["x"], answer: 0 }, review: newReview(T0) };
    await metadata.setMetadata(
      "learn_decks",
      JSON.stringify([
        { id: "broken", title: "B" },
        { id: "ok", title: "OK", createdAt: T0, cards: [good, bad] },
      ]),
    );
    const decks = await store.loadDecks(T0);
    expect(decks.map((d) => [d.id, d.cards.map((c) => c.question.id)])).toEqual([["ok", ["q-1"]]]);
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });

  it("replaces a deck in place, appends a new one and restores only missing starters", async () => {
    let decks = await store.loadDecks(T0);
    decks = await store.removeDeck(decks, "seed-general-knowledge");
    decks = await store.upsertDeck(decks, { ...decks[0]!, title: "Renamed" });
    decks = await store.upsertDeck(decks, { id: "deck-x", title: "X", createdAt: T0, cards: [] });
    decks = await store.restoreStarterDecks(decks, T0 + 5);
    expect(decks.map((d) => `${d.id}:${d.title}`)).toEqual([
      "seed-spanish-101:Renamed",
      "seed-world-capitals:World Capitals",
      "deck-x:X",
      "seed-general-knowledge:General Knowledge",
    ]);
    expect((await store.loadDecks(T0)).map((d) => d.id)).toEqual(decks.map((d) => d.id));
  });
});

describe("the page's texts", () => {
  it("the English table says what the page falls back to", async () => {
    const { LEARN_FALLBACK_TEXTS } = await import("./learn-text.ts");
    const english = (await import("../../messages/en/pages/learn.json")).default;
    expect(english).toEqual(LEARN_FALLBACK_TEXTS);
  });
});
