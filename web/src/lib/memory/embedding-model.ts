// The sentence-embedding model (all-MiniLM-L6-v2, mean-pooled and normalised)
// as the embeddings worker runs it. The ONNX runtime's files come from our own
// build, never from a public CDN.
import { env, pipeline, type FeatureExtractionPipeline } from "@huggingface/transformers";
import ortWasmUrl from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.wasm?url";
import ortFactoryUrl from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.mjs?url";
import { EMBEDDING_MODEL, MODEL_HOST } from "./embeddings-protocol.ts";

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

export interface LoadProgress {
  loaded: number;
  total: number;
  file: string;
}

let loading: Promise<FeatureExtractionPipeline> | null = null;
let loadError: string | null = null;

/** The pipeline, built once; after a failed load every call fails with its message, without a new attempt. */
export function loadEmbeddingModel(
  onProgress: (p: LoadProgress) => void = () => {},
): Promise<FeatureExtractionPipeline> {
  if (loadError !== null) return Promise.reject(new Error(loadError));
  if (loading === null) {
    loading = pipeline("feature-extraction", EMBEDDING_MODEL, {
      device: "wasm",
      progress_callback: (report: { status: string; loaded?: number; total?: number; file?: string }) => {
        if (report.status === "progress")
          onProgress({ loaded: report.loaded ?? 0, total: report.total ?? 0, file: report.file ?? "" });
      },
    }) as Promise<FeatureExtractionPipeline>;
    loading.catch((err: unknown) => {
      loadError = err instanceof Error ? err.message : String(err);
    });
  }
  return loading;
}

/** The text's vector as a plain list. */
export async function embedWithModel(text: string): Promise<number[]> {
  const extract = await loadEmbeddingModel();
  const output = await extract(text, { pooling: "mean", normalize: true });
  return Array.from(output.data as Float32Array);
}
