import { makeToken } from "../storage/test-tokens.ts";
import {
  indexedDbUnderTest,
  sqliteUnderTest,
  type BackendUnderTest,
  bridgeOverSwitch,
  shell,
} from "../storage/store-test-harness.ts";

vi.mock("../bridge.ts", () => bridgeOverSwitch());

type Recall = typeof import("./recall.ts");
type Store = typeof import("../storage/local-store.ts");

async function load(): Promise<{ recall: Recall; store: Store }> {
  vi.resetModules();
  await (await import("../storage/sealed-text.ts")).deriveSealingKey(makeToken({ sub: "user-1" }));
  return { recall: await import("./recall.ts"), store: await import("../storage/local-store.ts") };
}

const pure = () => import("./recall.ts");

describe("shouldRecall", () => {
  it.each([
    ["nine words containing a phrase", "so what did i tell you about my trip", true],
    ["three words containing a phrase", "do you remember", false],
    ["eight words without a phrase", "tell me a story about a brave knight", false],
    ["a phrase inside a longer word", "the beforehand plan for the trip went fine", true],
    ["a phrase in capitals", "DO YOU RECALL the name of my first dog", true],
    ["eight words only counting runs of spaces", "  remember   this \t one   two three four five six  ", true],
    ["seven words with padding", "   remember one two three four five six   ", false],
  ])("%s: %s → %s", async (_, text, expected) => {
    const recall = await pure();
    expect(recall.shouldRecall(text)).toBe(expected);
  });
});

describe("cosineSimilarity", () => {
  it.each([
    ["a vector with itself", [0.3, -2, 5], [0.3, -2, 5], 1],
    ["opposite vectors", [1, 2], [-1, -2], -1],
    ["a zero vector", [1, 2, 3], [0, 0, 0], 0],
    ["vectors of different lengths", [1, 2, 3], [1, 2], 0],
    ["two empty vectors", [], [], 0],
  ])("of %s is %d", async (_, a, b, expected) => {
    const recall = await pure();
    expect(recall.cosineSimilarity(a, b)).toBeCloseTo(expected, 12);
  });
});

// Unit vectors whose cosine with the query [1, 0] is the wanted score.
const scoring = (score: number) => [score, Math.sqrt(1 - score * score)];

describe.each<BackendUnderTest>([indexedDbUnderTest(), sqliteUnderTest()])("recallMemories over $name", (backend) => {
  let recall: Recall;
  let store: Store;
  beforeEach(async () => {
    backend.start(shell);
    ({ recall, store } = await load());
  });
  afterEach(() => backend.stop());

  async function storeScores(scores: number[]): Promise<void> {
    let clock = 1_000;
    vi.spyOn(Date, "now").mockImplementation(() => (clock += 1000));
    for (const [i, score] of scores.entries())
      await store.saveEmbedding(`e${i}`, `text ${i} (${score})`, scoring(score));
    vi.restoreAllMocks();
  }

  it.each([
    { scores: [0.2, 0.31, 0.9, 0.5], limit: 3, texts: ["text 2 (0.9)", "text 3 (0.5)", "text 1 (0.31)"] },
    { scores: [0.9, 0.3, 0.1], limit: 3, texts: ["text 0 (0.9)"] },
    { scores: [0.6, 0.6, 0.6, 0.4], limit: 2, texts: ["text 2 (0.6)", "text 1 (0.6)"] },
    { scores: [0.95, 0.8], limit: 1, texts: ["text 0 (0.95)"] },
  ])("scores $scores with limit $limit give $texts", async ({ scores, limit, texts }) => {
    await storeScores(scores);
    expect(await recall.recallMemories([1, 0], limit)).toEqual(texts);
    expect((await backend.rawTexts("embeddings")).every((t) => t.startsWith("enc1:"))).toBe(true);
  });

  it("finds nothing in an empty store, for an empty query, or against a stored empty vector", async () => {
    expect(await recall.recallMemories([1, 0])).toEqual([]);
    await store.saveEmbedding("failed", "stored without a vector", []);
    await storeScores([0.9]);
    expect(await recall.recallMemories([])).toEqual([]);
    expect(await recall.recallMemories([1, 0])).toEqual(["text 0 (0.9)"]);
  });
});
