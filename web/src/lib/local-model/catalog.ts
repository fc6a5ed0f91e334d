// The on-device models we offer, and the compiled code each one may run.
import type { AppConfig } from "@mlc-ai/web-llm";

export interface LocalModelInfo {
  /** The on-device library's prebuilt model id. */
  id: string;
  label: string;
  approxMB: number;
  tier: "small";
  blurb: string;
  recommended: boolean;
}

export const LOCAL_MODELS: readonly LocalModelInfo[] = [
  {
    id: "Llama-3.2-1B-Instruct-q4f16_1-MLC",
    label: "Llama 3.2 · 1B",
    approxMB: 900,
    tier: "small",
    blurb: "Fast, private on-device model. Runs on phones and low-end devices.",
    recommended: true,
  },
];

export interface ModelLibPin {
  /** The compiled model library at a fixed commit of its host, so the address cannot change under us. */
  url: string;
  /**
   * Its SHA-256 as a subresource-integrity text ("sha256-" + base64). Null until it has been
   * taken from the file itself: a model without one is never loaded. To fill it in:
   * `curl -sL <url> | openssl dgst -sha256 -binary | base64`, then "sha256-" + that.
   */
  integrity: string | null;
}

export type ModelLibPins = Readonly<Record<string, ModelLibPin>>;

const MODEL_LIB_COMMIT = "00fe7a40e57e5e8eb9fef87526a4bf28ad5846c0";
const MODEL_LIB_BASE = `https://raw.githubusercontent.com/mlc-ai/binary-mlc-llm-libs/${MODEL_LIB_COMMIT}/web-llm-models/`;

/**
 * The wasm the library fetches at run time is code we run, so each model's is pinned. The folder
 * is the library's model version: a library upgrade needs new pins (a test compares the two).
 */
export const MODEL_LIB_PINS: ModelLibPins = {
  "Llama-3.2-1B-Instruct-q4f16_1-MLC": {
    url: `${MODEL_LIB_BASE}v0_2_86/base/Llama-3.2-1B-Instruct-q4f16_1_cs1k-webgpu.wasm`,
    integrity: null,
  },
};

/** The models that can load: those whose compiled code has a pinned digest. Only these are offered. */
export function offeredLocalModels(models: readonly LocalModelInfo[], pins: ModelLibPins): LocalModelInfo[] {
  return models.filter((model) => Object.hasOwn(pins, model.id) && pins[model.id]!.integrity != null);
}

export const OFFERED_LOCAL_MODELS: readonly LocalModelInfo[] = offeredLocalModels(LOCAL_MODELS, MODEL_LIB_PINS);

/**
 * The library's prebuilt configuration narrowed to the models with a pinned digest, each pointed at
 * its pinned library and told to fail on any other bytes.
 */
export function pinnedAppConfig(prebuilt: AppConfig, pins: ModelLibPins): AppConfig {
  const model_list = prebuilt.model_list.flatMap((record) => {
    const pin = Object.hasOwn(pins, record.model_id) ? pins[record.model_id] : undefined;
    if (pin?.integrity == null) return [];
    const integrity = { ...record.integrity, model_lib: pin.integrity, onFailure: "error" as const };
    return [{ ...record, model_lib: pin.url, integrity }];
  });
  return { ...prebuilt, model_list };
}
