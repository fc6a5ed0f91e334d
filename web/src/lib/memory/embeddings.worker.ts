// The embeddings worker: sentence vectors (all-MiniLM-L6-v2, mean-pooled and
// normalised) computed off the page's thread. The ONNX runtime's files come
// from our own build, never from a public CDN.
import { env, pipeline, type FeatureExtractionPipeline } from "@huggingface/transformers";
import ortWasmUrl from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.wasm?url";
import ortFactoryUrl from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.mjs?url";
import { EMBEDDING_MODEL, MODEL_HOST, type EmbeddingsWorkerMessage } from "./embeddings-protocol.ts";

env.allowLocalModels = false;
env.useBrowserCache = true;
if (MODEL_HOST) env.remoteHost = MODEL_HOST;
const onnx = env.backends.onnx as { wasm?: { wasmPaths?: unknown } };
if (onnx.wasm) {
  onnx.wasm.wasmPaths = {
    wasm: new URL(ortWasmUrl, self.location.href).href,
    mjs: new URL(ortFactoryUrl, self.location.href).href,
  };
}

const post = (message: EmbeddingsWorkerMessage) => self.postMessage(message);

let loading: Promise<FeatureExtractionPipeline> | null = null;
let loadError: string | null = null;

/** The pipeline, built once; after a failed load every call fails with its message. */
export function loadEmbeddingModel(): Promise<FeatureExtractionPipeline> {
  if (loadError !== null) return Promise.reject(new Error(loadError));
  if (loading === null) {
    loading = pipeline("feature-extraction", EMBEDDING_MODEL, {
      device: "wasm",
      progress_callback: (report: { status: string; loaded?: number; total?: number; file?: string }) => {
        if (report.status === "progress") {
          post({ type: "progress", loaded: report.loaded ?? 0, total: report.total ?? 0, file: report.file ?? "" });
        }
      },
    }) as Promise<FeatureExtractionPipeline>;
    loading.catch((err: unknown) => {
      loadError = err instanceof Error ? err.message : String(err);
    });
  }
  return loading;
}

self.addEventListener("message", (event: MessageEvent<EmbeddingsWorkerMessage>) => {
  const message = event.data;
  if (message.type === "load") {
    loadEmbeddingModel().then(
      () => post({ type: "ready" }),
      (err: unknown) => post({ type: "error", message: err instanceof Error ? err.message : String(err) }),
    );
  } else if (message.type === "embed") {
    const { id, text } = message;
    loadEmbeddingModel()
      .then((extract) => extract(text, { pooling: "mean", normalize: true }))
      .then(
        (output) => post({ type: "embedding", id, embedding: Array.from(output.data as Float32Array) }),
        () => post({ type: "embedding", id, embedding: [] }),
      );
  }
});
