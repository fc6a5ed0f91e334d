import { useStandIn } from "../../../test-support/stand-in.ts";
import { ApiError } from "../../lib/api-client.ts";
import { CATALOG_DECKS } from "./catalog-decks.ts";
import { classifyCredentialError, deckFromQuestions, decodeShareCode, encodeShareCode } from "./exchange.ts";
import { isAnswerCorrect } from "./grading.ts";
import { newReview } from "./schedule.ts";
import { validateImportedQuestion } from "./validate-question.ts";

const T0 = 1_760_000_000_000;
const mini = {
  id: "deck-1",
  title: "Mini",
  subtitle: "mine",
  createdAt: 0,
  cards: [{ question: { id: "q-1", kind: "short" as const, prompt: "2+2?", answer: "4" }, review: newReview(0) }],
};

describe("share codes", () => {
  it("carry a deck's title and questions there and back, under new ids and new reviews", () => {
    const code = encodeShareCode(mini);
    expect(code).toMatch(/^ORVALEARN1:[A-Za-z0-9_-]+$/);
    const deck = decodeShareCode(`  ${code}\n`, T0)!;
    expect(deck).toMatchObject({ title: "Mini", subtitle: "imported", createdAt: T0 });
    expect(deck.id).not.toBe("deck-1");
    expect(deck.cards).toEqual([
      {
        question: { id: expect.not.stringMatching(/^q-1$/), kind: "short", prompt: "2+2?", answer: "4" },
        review: newReview(T0),
      },
    ]);
    expect(decodeShareCode(code.slice("ORVALEARN1:".length), T0)?.title).toBe("Mini");
    expect(decodeShareCode(code.replace("ORVALEARN1:", "orvalearn1:"), T0)).toBeNull();
  });

  it("keep the questions that pass and fail without one", () => {
    const encode = (value: unknown) =>
      Buffer.from(JSON.stringify(value)).toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    const two = decodeShareCode(
      encode({
        v: 1,
        t: " ",
        q: [
          { kind: "short", prompt: "p", answer: "a" },
          { kind: "short", prompt: "p" },
        ],
      }),
      T0,
    );
    expect(two).toMatchObject({ title: "Imported deck" });
    expect(two!.cards).toHaveLength(1);
    expect(decodeShareCode(encode({ v: 1, t: "x", q: [{ kind: "essay" }] }), T0)).toBeNull();
    expect(decodeShareCode(encode([1, 2]), T0)).toBeNull();
    expect(decodeShareCode("ORVALEARN1:%%%", T0)).toBeNull();
    expect(decodeShareCode(Buffer.from([0xff, 0xfe]).toString("base64url"), T0)).toBeNull();
    expect(decodeShareCode("   ", T0)).toBeNull();
  });

  it("never let two questions that came with one id share it", () => {
    const deck = deckFromQuestions(
      "Gen",
      "topic",
      [
        { id: "same", kind: "short", prompt: "a?", answer: "a" },
        { id: "same", kind: "short", prompt: "b?", answer: "b" },
      ],
      T0,
    )!;
    const ids = deck.cards.map((c) => c.question.id);
    expect(new Set(ids).size).toBe(2);
    expect(ids).not.toContain("same");
  });
});

describe("credential errors", () => {
  it.each<[unknown, string]>([
    [new ApiError(401, ""), "signIn"],
    [new ApiError(503, "down"), "comingSoon"],
    [new ApiError(502, "Credentials are NOT CONFIGURED here"), "comingSoon"],
    [new ApiError(500, "set VELMI_API_URL"), "comingSoon"],
    [new ApiError(502, "bad gateway"), "retry"],
    [new ApiError(400, "user has no DID yet"), "needsSetup"],
    [new ApiError(400, "score out of range"), "retry"],
    [new ApiError(404, "did not find"), "retry"],
    [new Error("offline"), "retry"],
    ["text", "retry"],
  ])("%o is %s", (error, outcome) => {
    expect(classifyCredentialError(error)).toBe(outcome);
  });
});

describe("the catalogue", () => {
  const sizes: Record<string, [number, Record<string, number>]> = {
    "cat-french-basics": [13, { short: 10, mcq: 3 }],
    "cat-german-basics": [13, { short: 10, mcq: 3 }],
    "cat-italian-basics": [13, { short: 10, mcq: 3 }],
    "cat-japanese-hiragana": [13, { short: 10, mcq: 3 }],
    "cat-spanish-verbs": [12, { short: 10, mcq: 2 }],
    "cat-sat-vocab": [14, { mcq: 12, short: 2 }],
    "cat-world-capitals-plus": [14, { short: 10, mcq: 4 }],
    "cat-science-basics": [12, { short: 3, numeric: 4, mcq: 5 }],
  };
  it.each(CATALOG_DECKS.map((d) => [d.id, d] as const))(
    "%s has its size and kinds, and every card can be asked and answered",
    (id, deck) => {
      const [total, kinds] = sizes[id]!;
      expect(deck.questions).toHaveLength(total);
      const counted: Record<string, number> = {};
      for (const q of deck.questions) counted[q.kind] = (counted[q.kind] ?? 0) + 1;
      expect(counted).toEqual(kinds);
      expect(new Set(deck.questions.map((q) => q.id)).size).toBe(total);
      for (const q of deck.questions) {
        expect(validateImportedQuestion(q), q.id).not.toBeNull();
        expect(isAnswerCorrect(q, q.kind === "mcq" ? q.options![Number(q.answer)]! : String(q.answer)), q.id).toBe(
          true,
        );
        if (q.kind === "short") expect(q.answer, q.id).toBe(String(q.answer).toLowerCase());
      }
    },
  );
});

describe("the service's decks", () => {
  const { standIn, ready } = useStandIn();
  let exchange: typeof import("./exchange.ts");
  beforeAll(async () => {
    await ready;
    exchange = await import("./exchange.ts");
  });
  beforeEach(() => {
    localStorage.setItem("orva_token", standIn().main.issueTokens({ user: "user-1" }).access_token);
  });

  it("generates a deck of checked cards under fresh ids, and reads a 400 as a topic too vague", async () => {
    const deck = (await exchange.generateDeck("  Photosynthesis ", 5, "beginner", T0))!;
    expect(standIn().main.calls("POST", "/learn/generate-deck")[0]!.json).toEqual({
      topic: "Photosynthesis",
      count: 5,
      level: "beginner",
    });
    expect(deck).toMatchObject({ title: "Photosynthesis basics", subtitle: "Photosynthesis" });
    expect(deck.cards).toHaveLength(5);
    expect(deck.cards.every((c) => !/^g\d$/.test(c.question.id))).toBe(true);
    standIn().main.script("POST", "/learn/generate-deck", { status: 400, body: "too vague" });
    await expect(exchange.generateDeck("x", 5, "beginner", T0)).rejects.toMatchObject({ status: 400 });
  });

  it("publishes, installs twice as two decks, and withdraws under an encoded id", async () => {
    const { id } = await exchange.publishMarketplaceDeck({
      title: "Mini",
      questions: mini.cards.map((c) => c.question),
    });
    const first = (await exchange.installMarketplaceDeck(String(id), T0))!;
    const second = (await exchange.installMarketplaceDeck(String(id), T0))!;
    expect(first.id).not.toBe(second.id);
    expect(first).toMatchObject({ title: "Mini", subtitle: "community" });
    expect((await exchange.listMarketplaceDecks({ q: "min" }))[0]).toMatchObject({ id, install_count: 2 });
    await exchange.unpublishMarketplaceDeck(String(id));
    await expect(exchange.unpublishMarketplaceDeck("../x")).rejects.toMatchObject({ status: 404 });
    expect(
      standIn()
        .main.requests.filter((r) => r.method === "DELETE")
        .map((r) => r.path),
    ).toEqual([`/marketplace/decks/${id}`, "/marketplace/decks/..%2Fx"]);
  });
});
