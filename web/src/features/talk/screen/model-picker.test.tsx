import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useRef, useState } from "react";
import {
  INITIAL_PICKER,
  REMOTE_MODELS,
  modelSelection,
  refreshCachedModels,
  selectInferenceMode,
  selectLocalModel,
  type InferenceDeps,
  type PickerState,
} from "./inference.ts";
import type { LocalModelInfo } from "../../../lib/local-model/catalog.ts";
import type { ModelLoadProgress } from "../../../lib/local-model/engine.ts";
import { ModelPicker } from "./model-picker.tsx";

const SMALL: LocalModelInfo = {
  id: "small-q4",
  label: "Small · 1B",
  approxMB: 900,
  tier: "small",
  blurb: "Fast and private.",
  recommended: true,
};
const LARGE: LocalModelInfo = {
  ...SMALL,
  id: "large-q4",
  label: "Large · 3B",
  approxMB: 2250,
  blurb: "Slower.",
  recommended: false,
};

interface World {
  stored: string[];
  tracked: Array<[string, Record<string, unknown>]>;
  cacheAsked: string[];
  cached: Set<string>;
  loads: Array<{
    id: string;
    progress: (p: ModelLoadProgress) => void;
    resolve: () => void;
    reject: (e: Error) => void;
  }>;
  logged: unknown[][];
  picker: () => PickerState;
}

function renderPicker({ signedIn = true, hasWebGpu = true, mode = "claude", cached = [] as string[] } = {}) {
  const world: World = {
    stored: [],
    tracked: [],
    cacheAsked: [],
    cached: new Set(cached),
    loads: [],
    logged: [],
    picker: () => INITIAL_PICKER,
  };

  function Host() {
    const [picker, setPicker] = useState<PickerState>({ ...INITIAL_PICKER, open: true });
    const [shown, setShown] = useState(mode);
    const current = useRef(mode);
    world.picker = () => picker;
    const deps: InferenceDeps = {
      currentMode: () => current.current,
      setInferenceMode: (m) => world.stored.push(m),
      applyMode: (m) => {
        current.current = m;
        setShown(m);
      },
      track: (name, properties) => world.tracked.push([name, properties]),
      localModelIds: () => [SMALL.id, LARGE.id],
      isModelCached: async (id) => (world.cacheAsked.push(id), world.cached.has(id)),
      loadLocalModel: (id, progress) =>
        new Promise((resolve, reject) => world.loads.push({ id, progress, resolve: () => resolve(null), reject })),
      updatePicker: setPicker,
      logError: (...args) => world.logged.push(args),
    };
    return (
      <>
        <span data-testid="mode">{shown}</span>
        {picker.open && (
          <ModelPicker
            mode={shown}
            signedIn={signedIn}
            hasWebGpu={hasWebGpu}
            localModels={[SMALL, LARGE]}
            picker={picker}
            onSelectMode={(m) => selectInferenceMode(deps, m)}
            onSelectLocal={(id) => void selectLocalModel(deps, id)}
            onRefreshCached={() => void refreshCachedModels(deps)}
            onClose={() => setPicker((s) => ({ ...s, open: false }))}
          />
        )}
      </>
    );
  }
  render(<Host />);
  return world;
}

const dialog = () => screen.queryByRole("dialog", { name: "Inference mode" });
const localRow = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label}`) });
const settle = () => act(async () => {});

describe("model picker rows", () => {
  it("signed out offers only Gemini; every other row reads Sign in", async () => {
    renderPicker({ signedIn: false, mode: "gemini" });
    await settle();
    const rows = REMOTE_MODELS.map((m) => screen.getByRole("button", { name: new RegExp(`^${m.label}`) }));
    expect(rows.map((r) => [r.textContent, (r as HTMLButtonElement).disabled])).toEqual(
      REMOTE_MODELS.map((m) => (m.mode === "gemini" ? ["GeminiGoogle", false] : [`${m.label}Sign in`, true])),
    );
    expect(rows[1]).toHaveAttribute("aria-current", "true");
  });

  it("signed in offers every remote model with its maker, in order, the current one marked", async () => {
    renderPicker({ mode: "or:x-ai/grok-4.3" });
    await settle();
    const remote = within(dialog()!).getAllByRole("list")[0]!;
    const rows = within(remote).getAllByRole("button");
    expect(rows.map((r) => r.textContent)).toEqual(REMOTE_MODELS.map((m) => m.label + m.note));
    expect(rows.filter((r) => r.getAttribute("aria-current"))).toEqual([rows[3]]);
    expect(rows.every((r) => !(r as HTMLButtonElement).disabled)).toBe(true);
  });

  it("shows on-device models only with WebGPU, and asks the cache each time it opens", async () => {
    const without = renderPicker({ hasWebGpu: false });
    await settle();
    expect(screen.queryByText("On-device · offline")).toBeNull();
    expect(without.cacheAsked).toEqual([]);
    cleanup();

    const world = renderPicker({ cached: [LARGE.id] });
    await settle();
    expect(world.cacheAsked).toEqual([SMALL.id, LARGE.id]);
    expect(screen.getByText("On-device · offline")).toBeInTheDocument();
    expect(localRow("Small").textContent).toBe("Small · 1B ★Fast and private.0.9 GB");
    expect(localRow("Small")).toHaveAttribute("title", "Fast and private.");
    expect(localRow("Large").textContent).toBe("Large · 3BSlower.Ready");
  });

  it("closes on the backdrop and on the cross", async () => {
    renderPicker();
    await settle();
    fireEvent.click(dialog()!);
    expect(dialog()).toBeNull();
    cleanup();
    renderPicker();
    await settle();
    fireEvent.click(within(dialog()!).getByRole("button", { name: "Close" }));
    expect(dialog()).toBeNull();
  });
});

describe("choosing a model", () => {
  it.each([
    ["or:openai/gpt-5.5", { model: "openai/gpt-5.5", provider: "openrouter" }],
    ["gemini", { model: "gemini", provider: "google" }],
    ["claude", { model: "claude", provider: "anthropic" }],
    ["local:small-q4", { model: "small-q4", provider: "local" }],
  ])("%s is tracked as %o", (mode, selection) => {
    expect(modelSelection(mode)).toEqual(selection);
  });

  it("a remote row closes the picker, stores the mode, uses it at once and tracks the one before", async () => {
    const world = renderPicker({ mode: "claude" });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /^GPT-5.5/ }));
    expect(dialog()).toBeNull();
    expect(world.stored).toEqual(["or:openai/gpt-5.5"]);
    expect(screen.getByTestId("mode")).toHaveTextContent("or:openai/gpt-5.5");
    expect(world.tracked).toEqual([
      ["model_selected", { model: "openai/gpt-5.5", provider: "openrouter", previous: "claude" }],
    ]);
  });

  it("a cached on-device model closes at once and tracks provider local, with no download", async () => {
    const world = renderPicker({ mode: "gemini", cached: [SMALL.id] });
    await settle();
    fireEvent.click(localRow("Small"));
    await settle();
    expect(dialog()).toBeNull();
    expect(world.loads).toEqual([]);
    expect(world.stored).toEqual(["local:small-q4"]);
    expect(world.tracked).toEqual([["model_selected", { model: "small-q4", provider: "local", previous: "gemini" }]]);
  });

  it("an uncached one shows its progress and blocks the other on-device rows until it is ready", async () => {
    const world = renderPicker({ mode: "claude" });
    await settle();
    fireEvent.click(localRow("Small"));
    await settle();
    expect(world.loads.map((l) => l.id)).toEqual([SMALL.id]);
    expect(localRow("Small")).toHaveTextContent("0%");
    act(() => world.loads[0]!.progress({ progress: 0.456, text: "fetching" }));
    expect(localRow("Small")).toHaveTextContent("46%");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "46");
    expect(screen.getByText("Downloading once, then works offline.")).toBeInTheDocument();
    expect([localRow("Small"), localRow("Large")].map((r) => (r as HTMLButtonElement).disabled)).toEqual([true, true]);
    expect(screen.getByRole("button", { name: /^Claude/ })).toBeEnabled();
    expect(world.stored).toEqual([]);

    await act(async () => world.loads[0]!.resolve());
    expect(dialog()).toBeNull();
    expect(world.picker()).toMatchObject({ downloadingId: null, cached: new Set([SMALL.id]) });
    expect(world.stored).toEqual(["local:small-q4"]);
    expect(screen.getByTestId("mode")).toHaveTextContent("local:small-q4");
    expect(world.tracked).toEqual([["model_selected", { model: "small-q4", provider: "local", previous: "claude" }]]);
  });

  it("a failed download shows the error, keeps the mode and frees the rows; the next try clears the error", async () => {
    const world = renderPicker({ mode: "gemini" });
    await settle();
    fireEvent.click(localRow("Large"));
    await settle();
    const failure = new Error("network");
    await act(async () => world.loads[0]!.reject(failure));
    expect(screen.getByRole("alert")).toHaveTextContent("Download failed. Check your connection and try again.");
    expect(screen.queryByText("Downloading once, then works offline.")).toBeNull();
    expect([world.stored, world.tracked, world.logged]).toEqual([[], [], [["[local-llm] download failed:", failure]]]);
    expect(screen.getByTestId("mode")).toHaveTextContent("gemini");
    expect(localRow("Large")).toBeEnabled();
    expect(localRow("Large")).toHaveTextContent("2.3 GB");

    fireEvent.click(localRow("Large"));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a cache test that throws counts as not cached", async () => {
    const updates: PickerState[] = [];
    let state: PickerState = { ...INITIAL_PICKER, cached: new Set(["small-q4"]) };
    const deps = {
      localModelIds: () => ["small-q4", "large-q4"],
      isModelCached: (id: string) => {
        if (id === "small-q4") throw new Error("no library");
        return Promise.resolve(true);
      },
      updatePicker: (change: (s: PickerState) => PickerState) => updates.push((state = change(state))),
    } as unknown as InferenceDeps;
    await refreshCachedModels(deps);
    expect([...state.cached]).toEqual(["large-q4"]);
    expect(updates).toHaveLength(1);
  });
});
