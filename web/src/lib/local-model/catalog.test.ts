import { isValidSRI, modelVersion, prebuiltAppConfig } from "@mlc-ai/web-llm";
import { LOCAL_MODELS, MODEL_LIB_PINS, OFFERED_LOCAL_MODELS, offeredLocalModels, pinnedAppConfig } from "./catalog.ts";
import { MODEL_A, MODEL_B, PREBUILT, testPins } from "./engine-fakes.ts";

describe("the pinned model code", () => {
  it.each(LOCAL_MODELS.map((model) => [model.id]))(
    "%s is a prebuilt model of the installed library, pinned at a commit, for the library's model version",
    (id) => {
      const record = prebuiltAppConfig.model_list.find((candidate) => candidate.model_id === id);
      expect(record).toBeDefined();
      const pin = MODEL_LIB_PINS[id];
      expect(pin).toBeDefined();
      // Same file as the library would fetch, only at a fixed commit instead of a branch.
      const file = record!.model_lib.split(`/${modelVersion}/`)[1];
      expect(pin!.url).toMatch(new RegExp(`/[0-9a-f]{40}/web-llm-models/${modelVersion}/${file}$`));
    },
  );

  it("offers only models whose code has a digest, and every one offered has a valid one", async () => {
    const pins = { ...(await testPins()), [MODEL_B]: { url: "https://example.org/b.wasm", integrity: null } };
    const models = [MODEL_A, MODEL_B, "Unlisted-MLC"].map((id) => ({ ...LOCAL_MODELS[0]!, id }));
    expect(offeredLocalModels(models, pins).map((m) => m.id)).toEqual([MODEL_A]);
    for (const model of OFFERED_LOCAL_MODELS) expect(isValidSRI(MODEL_LIB_PINS[model.id]!.integrity!)).toBe(true);
  });
});

describe("pinnedAppConfig", () => {
  it("keeps only pinned models, each pointed at its pinned code and failing on other bytes", async () => {
    const pins = await testPins();
    const withConfigDigest = {
      ...PREBUILT,
      cacheBackend: "cache" as const,
      model_list: PREBUILT.model_list.map((record) =>
        record.model_id === MODEL_B ? { ...record, integrity: { config: "sha256-config" } } : record,
      ),
    };
    const config = pinnedAppConfig(withConfigDigest, pins);
    expect(config.cacheBackend).toBe("cache");
    expect(config.model_list).toEqual([
      {
        ...PREBUILT.model_list[0],
        model_lib: pins[MODEL_A]!.url,
        integrity: { model_lib: pins[MODEL_A]!.integrity, onFailure: "error" },
      },
      {
        ...PREBUILT.model_list[1],
        model_lib: pins[MODEL_B]!.url,
        integrity: { config: "sha256-config", model_lib: pins[MODEL_B]!.integrity, onFailure: "error" },
      },
    ]);
  });
});
