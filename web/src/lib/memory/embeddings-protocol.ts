// What the page and the embeddings worker say to each other.
declare const __ORVA_MODEL_HOST__: string | undefined;

export type EmbeddingsWorkerMessage =
  | { type: "load" }
  | { type: "embed"; id: number; text: string }
  | { type: "progress"; loaded: number; total: number; file: string }
  | { type: "ready" }
  | { type: "error"; message: string }
  | { type: "embedding"; id: number; embedding: number[] };

export const EMBEDDING_MODEL = "Xenova/all-MiniLM-L6-v2";
export const EMBEDDING_SIZE = 384;

/** The model hub's address; empty keeps the library's public hub (test builds point it at a local stand-in). */
export const MODEL_HOST: string = typeof __ORVA_MODEL_HOST__ === "string" ? __ORVA_MODEL_HOST__ : "";
