// The embeddings worker: sentence vectors computed off the page's thread.
import { embedWithModel, loadEmbeddingModel } from "./embedding-model.ts";
import type { EmbeddingsWorkerMessage } from "./embeddings-protocol.ts";

const post = (message: EmbeddingsWorkerMessage) => self.postMessage(message);
const progress = (p: { loaded: number; total: number; file: string }) => post({ type: "progress", ...p });

self.addEventListener("message", (event: MessageEvent<EmbeddingsWorkerMessage>) => {
  const message = event.data;
  if (message.type === "load") {
    loadEmbeddingModel(progress).then(
      () => post({ type: "ready" }),
      (err: unknown) => post({ type: "error", message: err instanceof Error ? err.message : String(err) }),
    );
  } else if (message.type === "embed") {
    const { id, text } = message;
    embedWithModel(text).then(
      (embedding) => post({ type: "embedding", id, embedding }),
      () => post({ type: "embedding", id, embedding: [] }),
    );
  }
});
