import type { ModelLoadProgress } from "../../../lib/local-model/engine.ts";
import { localModelId, type InferenceMode } from "../../../lib/local-model/inference-mode.ts";

export interface RemoteModel {
  mode: InferenceMode;
  label: string;
  note: string;
}

export const REMOTE_MODELS: readonly RemoteModel[] = [
  { mode: "claude", label: "Claude", note: "Anthropic" },
  { mode: "gemini", label: "Gemini", note: "Google" },
  { mode: "or:openai/gpt-5.5", label: "GPT-5.5", note: "OpenAI" },
  { mode: "or:x-ai/grok-4.3", label: "Grok 4.3", note: "xAI" },
  { mode: "or:deepseek/deepseek-v4-pro", label: "DeepSeek V4 Pro", note: "DeepSeek" },
  { mode: "or:moonshotai/kimi-k2.6", label: "Kimi K2.6", note: "Moonshot" },
  { mode: "or:meta-llama/llama-3.3-70b-instruct", label: "Llama 3.3 · 70B", note: "Meta" },
  { mode: "or:qwen/qwen-2.5-72b-instruct", label: "Qwen 2.5 · 72B", note: "Alibaba" },
  { mode: "or:mistralai/mistral-small-2603", label: "Mistral Small", note: "Mistral" },
];

/** The one remote model offered without an account. */
export const SIGNED_OUT_MODE = "gemini";

const localMode = (id: string): InferenceMode => `local:${id}`;

/** What the analytics event says a mode is. */
export function modelSelection(mode: string): { model: string; provider: string } {
  if (mode.startsWith("or:")) return { model: mode.slice(3), provider: "openrouter" };
  const local = localModelId(mode);
  if (local !== null) return { model: local, provider: "local" };
  if (mode === "gemini") return { model: "gemini", provider: "google" };
  return { model: "claude", provider: "anthropic" };
}

export interface PickerState {
  open: boolean;
  /** On-device model ids found in the browser's cache. */
  cached: ReadonlySet<string>;
  downloadingId: string | null;
  /** 0 to 1. */
  progress: number;
  downloadFailed: boolean;
}

export const INITIAL_PICKER: PickerState = {
  open: false,
  cached: new Set(),
  downloadingId: null,
  progress: 0,
  downloadFailed: false,
};

/** What choosing a model reaches: the stored mode, the screen's own, analytics and the on-device library. */
export interface InferenceDeps {
  /** The mode in force now. */
  currentMode(): string;
  /** Stores the mode (and tells every reader on the page). */
  setInferenceMode(mode: string): void;
  /** Makes the mode the next turn's at once, before any reader has caught up. */
  applyMode(mode: string): void;
  track(name: string, properties: Record<string, unknown>): void;
  localModelIds(): readonly string[];
  isModelCached(id: string): Promise<boolean>;
  loadLocalModel(id: string, onProgress: (report: ModelLoadProgress) => void): Promise<unknown>;
  updatePicker(change: (state: PickerState) => PickerState): void;
  logError(message: string, error: unknown): void;
}

export function selectInferenceMode(deps: InferenceDeps, mode: string): void {
  deps.updatePicker((state) => ({ ...state, open: false }));
  const previous = deps.currentMode();
  deps.setInferenceMode(mode);
  deps.applyMode(mode);
  deps.track("model_selected", { ...modelSelection(mode), previous });
}

// A failing cache test counts as "not cached", whether it throws or rejects.
const cachedOrNot = (deps: InferenceDeps, id: string) =>
  Promise.resolve()
    .then(() => deps.isModelCached(id))
    .catch(() => false);

export async function selectLocalModel(deps: InferenceDeps, id: string): Promise<void> {
  deps.updatePicker((state) => ({ ...state, downloadFailed: false }));
  if (await cachedOrNot(deps, id)) {
    selectInferenceMode(deps, localMode(id));
    return;
  }
  deps.updatePicker((state) => ({ ...state, downloadingId: id, progress: 0 }));
  try {
    await deps.loadLocalModel(id, (report) => deps.updatePicker((state) => ({ ...state, progress: report.progress })));
    deps.updatePicker((state) => ({ ...state, cached: new Set([...state.cached, id]) }));
    const mode = localMode(id);
    const previous = deps.currentMode();
    deps.setInferenceMode(mode);
    deps.applyMode(mode);
    deps.track("model_selected", { model: id, provider: "local", previous });
    deps.updatePicker((state) => ({ ...state, open: false }));
  } catch (error) {
    deps.logError("[local-llm] download failed:", error);
    deps.updatePicker((state) => ({ ...state, downloadFailed: true }));
  } finally {
    deps.updatePicker((state) => ({ ...state, downloadingId: null }));
  }
}

export async function refreshCachedModels(deps: InferenceDeps): Promise<void> {
  const ids = deps.localModelIds();
  const found = await Promise.all(ids.map((id) => cachedOrNot(deps, id)));
  const cached = new Set(ids.filter((_, i) => found[i]));
  deps.updatePicker((state) => ({ ...state, cached }));
}
