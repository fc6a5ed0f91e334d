// The page's own embeddings client, exposed to the browser test and the benchmark;
// `direct` runs the same model on the page's thread (loaded only when asked), for comparison.
import { embedText, getEmbeddingsWorker } from "../../../../web/src/lib/memory/embeddings.ts";

const messages: unknown[] = [];
(window as unknown as Record<string, unknown>).__embeddings = {
  embedText,
  start: () => getEmbeddingsWorker().addEventListener("message", (e) => messages.push(e.data)),
  messages,
  direct: async (text: string) => (await import("../../../../web/src/lib/memory/embedding-model.ts")).embedWithModel(text),
};
