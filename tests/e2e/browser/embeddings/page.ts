// The page's own embeddings client, exposed to the browser test.
import { embedText, getEmbeddingsWorker } from "../../../../web/src/lib/memory/embeddings.ts";

const messages: unknown[] = [];
(window as unknown as Record<string, unknown>).__embeddings = {
  embedText,
  start: () => getEmbeddingsWorker().addEventListener("message", (e) => messages.push(e.data)),
  messages,
};
