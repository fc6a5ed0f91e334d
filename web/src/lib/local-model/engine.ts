// The on-device chat library behind a narrow seam: loaded on first use (it is
// megabytes of script the public site must never pay for), one engine per model
// for the page's life, and replies streamed piece by piece.
import type { AppConfig } from "@mlc-ai/web-llm";
import { LOCAL_MODELS, MODEL_LIB_PINS, pinnedAppConfig, type ModelLibPins } from "./catalog.ts";

export interface LocalChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface ModelLoadProgress {
  progress: number;
  text: string;
}

export interface LocalChatRequest {
  messages: LocalChatMessage[];
  stream: true;
  temperature: number;
  max_tokens: number;
}

export interface LocalChatChunk {
  choices: ReadonlyArray<{ delta: { content?: string | null } }>;
}

/** The few engine operations the page relies on. */
export interface LocalEngine {
  chat: { completions: { create(request: LocalChatRequest): Promise<AsyncIterable<LocalChatChunk>> } };
  interruptGenerate(): unknown;
}

/** The few library entry points the page relies on; tests hand in a fake. */
export interface LocalModelLibrary {
  prebuiltAppConfig: AppConfig;
  hasModelInCache(id: string, appConfig: AppConfig): Promise<boolean>;
  CreateMLCEngine(
    id: string,
    config: { appConfig: AppConfig; initProgressCallback: (report: ModelLoadProgress) => void },
  ): Promise<LocalEngine>;
  IntegrityError: new (...args: never[]) => Error;
}

/** A model the page will not run: no pinned digest, or code that does not match it. */
export class LocalModelRefused extends Error {
  override name = "LocalModelRefused";
}

const importLibrary = (): Promise<LocalModelLibrary> => import("@mlc-ai/web-llm");

let loadLibrary = importLibrary;
let pins: ModelLibPins = MODEL_LIB_PINS;
let library: Promise<LocalModelLibrary> | null = null;
const engines = new Map<string, Promise<LocalEngine>>();

/** Test seam: the same control flow over another library or pin table; forgets the engines. */
export function replaceLocalModelLibrary(seam: { load?: () => Promise<LocalModelLibrary>; pins?: ModelLibPins }): void {
  loadLibrary = seam.load ?? importLibrary;
  pins = seam.pins ?? MODEL_LIB_PINS;
  library = null;
  engines.clear();
}

function getLibrary(): Promise<LocalModelLibrary> {
  if (library === null) {
    const loading = loadLibrary();
    // A chunk that failed to arrive may arrive next time.
    loading.catch(() => {
      if (library === loading) library = null;
    });
    library = loading;
  }
  return library;
}

export function hasWebGpu(): boolean {
  return typeof navigator !== "undefined" && (navigator as { gpu?: unknown }).gpu != null;
}

export async function isModelCached(id: string): Promise<boolean> {
  try {
    const lib = await getLibrary();
    return await lib.hasModelInCache(id, pinnedAppConfig(lib.prebuiltAppConfig, pins));
  } catch {
    return false;
  }
}

/** The catalogue's cached models, in catalogue order. */
export async function listCachedModels(): Promise<string[]> {
  const cached = await Promise.all(LOCAL_MODELS.map((model) => isModelCached(model.id)));
  return LOCAL_MODELS.filter((_, i) => cached[i]).map((model) => model.id);
}

async function createEngine(id: string, onProgress?: (progress: ModelLoadProgress) => void): Promise<LocalEngine> {
  const pin = Object.hasOwn(pins, id) ? pins[id] : undefined;
  if (pin?.integrity == null) {
    throw new LocalModelRefused(
      `On-device model ${id} has no pinned digest for its compiled code, so it is not loaded`,
    );
  }
  const lib = await getLibrary();
  try {
    return await lib.CreateMLCEngine(id, {
      appConfig: pinnedAppConfig(lib.prebuiltAppConfig, pins),
      initProgressCallback: (report) => onProgress?.({ progress: report.progress, text: report.text }),
    });
  } catch (error) {
    if (error instanceof lib.IntegrityError) {
      throw new LocalModelRefused(
        `The compiled code of on-device model ${id} does not match its pinned SHA-256 digest; it was not run`,
        { cause: error },
      );
    }
    throw error;
  }
}

/**
 * The model's engine: created once per page, shared by every caller (a caller
 * arriving during creation gets the same promise, and its onProgress is not
 * called). A failed creation is forgotten, so the next call starts afresh.
 */
export function loadLocalModel(id: string, onProgress?: (progress: ModelLoadProgress) => void): Promise<LocalEngine> {
  const known = engines.get(id);
  if (known !== undefined) return known;
  const creating = createEngine(id, onProgress);
  engines.set(id, creating);
  creating.catch(() => {
    if (engines.get(id) === creating) engines.delete(id);
  });
  return creating;
}

export interface LocalStreamOptions {
  signal?: AbortSignal;
  temperature?: number;
  maxTokens?: number;
  onProgress?: (progress: ModelLoadProgress) => void;
}

export const CHAT_TEMPERATURE = 0.7;
export const CHAT_MAX_TOKENS = 1_024;

/** The reply's text pieces; an abort interrupts the engine and ends the pieces. */
export async function* streamLocalChat(
  id: string,
  messages: readonly LocalChatMessage[],
  options: LocalStreamOptions = {},
): AsyncGenerator<string, void, undefined> {
  const { signal, temperature = CHAT_TEMPERATURE, maxTokens = CHAT_MAX_TOKENS, onProgress } = options;
  if (signal?.aborted) return;
  const engine = await loadLocalModel(id, onProgress);
  if (signal?.aborted) return;
  const interrupt = () => void engine.interruptGenerate();
  signal?.addEventListener("abort", interrupt, { once: true });
  try {
    const chunks = await engine.chat.completions.create({
      messages: [...messages],
      stream: true,
      temperature,
      max_tokens: maxTokens,
    });
    for await (const chunk of chunks) {
      if (signal?.aborted) return;
      const delta = chunk.choices[0]?.delta.content;
      if (delta) yield delta;
    }
  } finally {
    signal?.removeEventListener("abort", interrupt);
  }
}
