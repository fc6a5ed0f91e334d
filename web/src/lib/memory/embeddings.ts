// The page side of the embeddings worker: one worker per page, requests
// matched to replies by id, and no waiting at all once the model failed to load.
import type { EmbeddingsWorkerMessage } from "./embeddings-protocol.ts";

export const READY_POLL_MS = 100;
export const WARM_IDLE_TIMEOUT_MS = 4_000;
export const WARM_FALLBACK_MS = 2_000;

let worker: Worker | null = null;
let ready = false;
let failed = false;
let nextId = 1;
let warmed = false;
const waiting = new Map<number, (embedding: number[]) => void>();

function settle(id: number, embedding: number[]): void {
  const resolve = waiting.get(id);
  if (resolve === undefined) return;
  waiting.delete(id);
  resolve(embedding);
}

/** The page's worker, created (and told to load the model) on first use. */
export function getEmbeddingsWorker(): Worker {
  if (worker !== null) return worker;
  const created = new Worker(new URL("./embeddings.worker.ts", import.meta.url), { type: "module" });
  const fail = () => {
    failed = true;
    for (const id of [...waiting.keys()]) settle(id, []);
  };
  // A worker script that cannot load at all fails like a model that cannot: nobody waits for it.
  created.addEventListener("error", fail);
  created.addEventListener("message", (event: MessageEvent<EmbeddingsWorkerMessage>) => {
    const message = event.data;
    if (message.type === "ready") {
      ready = true;
    } else if (message.type === "error") {
      fail();
    } else if (message.type === "embedding") {
      settle(message.id, Array.isArray(message.embedding) ? message.embedding : []);
    }
  });
  worker = created;
  created.postMessage({ type: "load" } satisfies EmbeddingsWorkerMessage);
  return created;
}

/** The text's sentence vector, or an empty list when it cannot be had. */
export function embedText(text: string): Promise<number[]> {
  if (typeof window === "undefined" || typeof Worker === "undefined") return Promise.resolve([]);
  const target = getEmbeddingsWorker();
  if (failed) return Promise.resolve([]);
  const id = nextId++;
  return new Promise<number[]>((resolve) => {
    waiting.set(id, resolve);
    const send = () => target.postMessage({ type: "embed", id, text } satisfies EmbeddingsWorkerMessage);
    if (ready) {
      send();
      return;
    }
    const poll = setInterval(() => {
      if (!waiting.has(id))
        clearInterval(poll); // settled by a load error
      else if (ready) {
        clearInterval(poll);
        send();
      }
    }, READY_POLL_MS);
  });
}

/** Creates the worker ahead of need, on an idle moment, once per page. */
export function warmEmbeddingsWorker(): void {
  if (warmed || worker !== null || typeof window === "undefined") return;
  warmed = true;
  const create = () => {
    if (worker === null && typeof Worker !== "undefined") getEmbeddingsWorker();
  };
  if (typeof window.requestIdleCallback === "function")
    window.requestIdleCallback(create, { timeout: WARM_IDLE_TIMEOUT_MS });
  else setTimeout(create, WARM_FALLBACK_MS);
}
