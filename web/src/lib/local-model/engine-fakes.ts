// A stand-in for the on-device library that behaves as its documentation says:
// the engine factory fetches the model's compiled code from the record's address,
// checks it with the library's own integrity check, reports progress, and hands
// back an engine whose streams end when generation is interrupted.
import { IntegrityError, verifyIntegrity, type AppConfig } from "@mlc-ai/web-llm";
import type { ModelLibPins } from "./catalog.ts";
import type { LocalChatChunk, LocalChatRequest, LocalEngine, LocalModelLibrary, ModelLoadProgress } from "./engine.ts";

export const MODEL_A = "Llama-3.2-1B-Instruct-q4f16_1-MLC";
export const MODEL_B = "Tiny-Test-Model-q4f16_1-MLC";
export const MODEL_UNPINNED = "Unpinned-Model-q4f16_1-MLC";

export const GOOD_CODE = new TextEncoder().encode("(module) ; the compiled model");
export const TAMPERED_CODE = new TextEncoder().encode("(module) ; something else");

const upstream = (id: string) => `https://code.example/main/${id}-webgpu.wasm`;
const pinned = (id: string) => `https://code.example/0123abcd/${id}-webgpu.wasm`;

export async function sri(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return `sha256-${btoa(String.fromCharCode(...digest))}`;
}

export async function testPins(): Promise<ModelLibPins> {
  const integrity = await sri(GOOD_CODE);
  return {
    [MODEL_A]: { url: pinned(MODEL_A), integrity },
    [MODEL_B]: { url: pinned(MODEL_B), integrity },
    [MODEL_UNPINNED]: { url: pinned(MODEL_UNPINNED), integrity: null },
  };
}

export const PREBUILT: AppConfig = {
  model_list: [MODEL_A, MODEL_B, MODEL_UNPINNED, "Not-In-Catalogue-MLC"].map((id) => ({
    model: `https://weights.example/${id}`,
    model_id: id,
    model_lib: upstream(id),
    overrides: { context_window_size: 4096 },
  })),
};

export class FakeEngine implements LocalEngine {
  readonly requests: LocalChatRequest[] = [];
  interrupts = 0;
  private interrupted = false;
  constructor(
    readonly id: string,
    private readonly reply: readonly LocalChatChunk[],
  ) {}
  chat = {
    completions: {
      create: async (request: LocalChatRequest): Promise<AsyncIterable<LocalChatChunk>> => {
        this.requests.push(request);
        this.interrupted = false;
        return this.stream();
      },
    },
  };
  private async *stream(): AsyncGenerator<LocalChatChunk> {
    for (const chunk of this.reply) {
      if (this.interrupted) return;
      await Promise.resolve();
      yield chunk;
    }
  }
  interruptGenerate() {
    this.interrupts += 1;
    this.interrupted = true;
  }
}

export const words = (...pieces: string[]): LocalChatChunk[] =>
  pieces.map((content) => ({ choices: [{ delta: { content } }] }));

export interface FakeLibraryControls {
  library: LocalModelLibrary;
  /** Times the library module was asked for. */
  loads: number;
  /** Bytes served at each address. */
  host: Map<string, Uint8Array>;
  fetched: string[];
  engines: FakeEngine[];
  cached: Set<string>;
  /** The reply every new engine streams. */
  reply: LocalChatChunk[];
  /** While set, engine creation waits for it. */
  gate: Promise<void> | null;
  /** Progress reports each creation makes. */
  progress: Array<ModelLoadProgress & { timeElapsed: number }>;
  /** Fails the next creations with these errors, one each. */
  failures: Error[];
  load: () => Promise<LocalModelLibrary>;
}

export function fakeLibrary(pins: ModelLibPins): FakeLibraryControls {
  const controls: FakeLibraryControls = {
    loads: 0,
    host: new Map(Object.values(pins).map((pin) => [pin.url, GOOD_CODE])),
    fetched: [],
    engines: [],
    cached: new Set(),
    reply: words("Hello", " there."),
    gate: null,
    progress: [{ progress: 0.5, text: "Fetching param cache[1/2]", timeElapsed: 3 }],
    failures: [],
    library: {
      prebuiltAppConfig: PREBUILT,
      IntegrityError,
      async hasModelInCache(id, appConfig) {
        if (!appConfig.model_list.some((record) => record.model_id === id)) throw new Error(`Cannot find ${id}`);
        return controls.cached.has(id);
      },
      async CreateMLCEngine(id, { appConfig, initProgressCallback }) {
        const record = appConfig.model_list.find((candidate) => candidate.model_id === id);
        if (record === undefined) throw new Error(`Cannot find model record in appConfig for ${id}`);
        if (controls.gate !== null) await controls.gate;
        const failure = controls.failures.shift();
        if (failure !== undefined) throw failure;
        controls.fetched.push(record.model_lib);
        const code = controls.host.get(record.model_lib);
        if (code === undefined) throw new Error(`404 ${record.model_lib}`);
        if (record.integrity?.model_lib !== undefined) {
          await verifyIntegrity(
            code.slice().buffer,
            record.integrity.model_lib,
            record.model_lib,
            record.integrity.onFailure,
          );
        }
        for (const report of controls.progress) initProgressCallback(report);
        const engine = new FakeEngine(id, controls.reply);
        controls.engines.push(engine);
        return engine;
      },
    },
    load: async () => {
      controls.loads += 1;
      return controls.library;
    },
  };
  return controls;
}

export async function collect(pieces: AsyncIterable<string>): Promise<string[]> {
  const out: string[] = [];
  for await (const piece of pieces) out.push(piece);
  return out;
}
