export interface SentenceScore {
  text: string;
  score: number;
  sampleScore: number;
  startMs: number;
}
export function matchSentence(
  upload: Float32Array,
  sentence: Float32Array,
  lead: number,
): { score: number; start: number };
export function recogniseUpload(
  upload: Float32Array,
  sentences: ReadonlyArray<{ text: string; samples: Float32Array }>,
  rate?: number,
): SentenceScore[];
