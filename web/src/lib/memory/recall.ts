// Recall of earlier exchanges by meaning: a cheap trigger test on the
// utterance, then cosine scores against the newest stored embeddings.
import { newestEmbeddingsSealed } from "../storage/local-store.ts";
import { unseal } from "../storage/sealed-text.ts";

export const RECALL_TRIGGERS: readonly string[] = [
  "remember",
  "told",
  "mentioned",
  "said",
  "talked",
  "discussed",
  "last time",
  "before",
  "earlier",
  "ago",
  "what did i",
  "do you know",
  "do you recall",
  "you said",
  "we talked",
];

export const RECALL_MIN_WORDS = 8;
export const RECALL_SEARCHED = 200;
export const RECALL_MIN_SCORE = 0.3;

/** True for an utterance of at least eight words that sounds like a question about the past. */
export function shouldRecall(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed === "" || trimmed.split(/\s+/).length < RECALL_MIN_WORDS) return false;
  const lower = text.toLowerCase();
  return RECALL_TRIGGERS.some((phrase) => lower.includes(phrase));
}

/** Cosine of the two vectors; 0 when either is all zeros or their lengths differ. */
export function cosineSimilarity(a: readonly number[], b: readonly number[]): number {
  if (a.length !== b.length) return 0;
  let dot = 0;
  let normA = 0;
  let normB = 0;
  for (let i = 0; i < a.length; i++) {
    dot += a[i] * b[i];
    normA += a[i] * a[i];
    normB += b[i] * b[i];
  }
  if (normA === 0 || normB === 0) return 0;
  return dot / Math.sqrt(normA * normB);
}

/** The texts of the best-scoring stored embeddings above 0.3, best first (newest first among equals). */
export async function recallMemories(query: readonly number[], limit = 3): Promise<string[]> {
  const stored = await newestEmbeddingsSealed(RECALL_SEARCHED);
  if (stored.length === 0) return [];
  // Array.prototype.sort is stable, and the store gives newest first.
  const best = stored
    .map((e) => ({ text: e.text, score: cosineSimilarity(query, e.vector) }))
    .sort((x, y) => y.score - x.score)
    .slice(0, limit)
    .filter((s) => s.score > RECALL_MIN_SCORE);
  // Only the texts returned are unsealed.
  return Promise.all(best.map((s) => unseal(s.text)));
}
