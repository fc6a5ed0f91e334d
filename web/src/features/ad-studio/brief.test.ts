import { useStandIn } from "../../../test-support/stand-in.ts";
import { copyIssues } from "./copy-issues.ts";
import {
  AUTO,
  buildBrief,
  combinations,
  variantCount,
  withMode,
  withValue,
  type BriefForm,
  type LeverSettings,
} from "./levers.ts";
import type { AdVariant } from "./studio-api.ts";

const form = (patch: Partial<BriefForm>): BriefForm => ({
  mode: "explore",
  sample: 8,
  levers: {},
  theme: "",
  formats: ["vertical"],
  bias: false,
  ...patch,
});
const vary = (...values: string[]) => ({ mode: "vary" as const, values });

describe("counting the matrix", () => {
  const cases: Array<[string, LeverSettings, "explore" | "sample", number, number, number]> = [
    ["all on auto", {}, "explore", 8, 1, 1],
    ["hook all, tone two", { hook: vary(), tone: vary("warm", "awe") }, "explore", 8, 8, 8],
    ["rotated levers never count", { hook: vary(), voice: vary(), music: vary() }, "explore", 8, 4, 4],
    ["fix counts once", { angle: { mode: "fix", values: ["privacy"] }, tone: vary() }, "explore", 8, 5, 5],
    [
      "7x6x5x6 capped at 50",
      { angle: vary(), hookPattern: vary(), tone: vary(), audience: vary() },
      "explore",
      8,
      1260,
      50,
    ],
    [
      "sample renders the slider",
      { angle: vary(), hookPattern: vary(), tone: vary(), audience: vary() },
      "sample",
      12,
      1260,
      12,
    ],
  ];
  test.each(cases)("%s", (_name, levers, mode, sample, combos, count) => {
    expect(combinations(levers)).toBe(combos);
    expect(variantCount(mode, combos, sample)).toBe(count);
    expect(buildBrief(form({ levers, mode, sample })).count).toBe(count);
  });

  test("the brief names only the levers not on auto, rotated ones beside them", () => {
    const levers: LeverSettings = {
      hook: withMode(vary("joke", "fact", "question"), "fix"),
      tone: AUTO,
      voice: vary("kore"),
    };
    expect(buildBrief(form({ levers, theme: "", bias: true }))).toEqual({
      count: 1,
      formats: ["vertical"],
      biasToWinners: true,
      mode: "explore",
      levers: { hook: { mode: "fix", values: ["joke", "fact", "question"] } },
      voice: { mode: "vary", values: ["kore"] },
    });
    expect(buildBrief(form({ theme: "memory" })).theme).toBe("memory");
  });

  test("a mode and a value chip change the lever as the form shows it", () => {
    const three = vary("joke", "fact", "question");
    expect(withMode(three, "auto")).toEqual(AUTO);
    expect(withMode(three, "fix").values).toEqual(["joke", "fact", "question"]);
    expect(withValue(withMode(three, "fix"), "statement")).toEqual({ mode: "fix", values: ["statement"] });
    expect(withValue(three, "fact")).toEqual(vary("joke", "question"));
    expect(withValue(three, "statement")).toEqual(vary("joke", "fact", "question", "statement"));
  });
});

describe("copy issues", () => {
  const variant = (patch: Partial<AdVariant>): AdVariant => ({ id: "v", script: "Plain copy.", ...patch });
  const cases: Array<[string, Partial<AdVariant>, string[]]> = [
    ["clean copy", { captions: [{ text: "Hi", startSec: 0, endSec: 2 }] }, []],
    ["a dash in the script", { script: "Orva — always" }, ['em/en dash in copy: "Orva — always"']],
    ["an en dash in a caption", { captions: [{ text: "1–2", startSec: 0, endSec: 1 }] }, ['em/en dash in copy: "1–2"']],
    [
      "Claude in any case, as a word",
      { script: "Built on CLAUDE." },
      ['tech/brand name "claude" in copy: "Built on CLAUDE."'],
    ],
    ["a longer word is no brand", { script: "The claudes and metallic gptx." }, []],
    [
      "two brands, in the list's order",
      { script: "sqlite and gpt" },
      ['tech/brand name "gpt" in copy: "sqlite and gpt"', 'tech/brand name "sqlite" in copy: "sqlite and gpt"'],
    ],
    [
      "an overlap",
      {
        captions: [
          { text: "a", startSec: 0, endSec: 4 },
          { text: "b", startSec: 3, endSec: 5 },
        ],
      },
      ["caption 1 overlaps the previous caption"],
    ],
    [
      "start after end and past the default 14 s",
      { captions: [{ text: "a", startSec: 15, endSec: 14.5 }] },
      ["caption 0 has startSec >= endSec", "caption 0 ends after the 14s duration"],
    ],
    ["within the rounding slack", { durationSec: 8, captions: [{ text: "a", startSec: 0, endSec: 8.005 }] }, []],
  ];
  test.each(cases)("%s", (_name, patch, issues) => {
    expect(copyIssues(variant(patch))).toEqual(issues);
  });
});

describe("starting a generation", () => {
  const { standIn, ready } = useStandIn();
  let startGeneration: typeof import("./start-generation.ts").startGeneration;
  beforeAll(async () => {
    await ready;
    ({ startGeneration } = await import("./start-generation.ts"));
  });
  const brief = buildBrief(form({ levers: { hook: vary() } }));

  const cases: Array<[string, object | null, { ok: boolean; error?: string }, string[]]> = [
    ["accepted", null, { ok: true }, ["Rendering 4 variants."]],
    [
      "accepted without a message",
      { status: 202, body: {} },
      { ok: true },
      ["Generation started — variants will appear in Review as they render."],
    ],
    [
      "busy, with its reason",
      { status: 409, body: { error: "Batch 3 renders." } },
      { ok: false, error: "Batch 3 renders." },
      [],
    ],
    [
      "busy, without one",
      { status: 409, body: {} },
      { ok: false, error: "A render is already running. Try again in a minute." },
      [],
    ],
    ["a 200 is no start", { status: 200, body: "queued?" }, { ok: false, error: "server returned 200: queued?" }, []],
    ["an empty 500", { status: 500 }, { ok: false, error: "server returned 500" }, []],
  ];
  test.each(cases)("%s", async (_name, answer, result, lines) => {
    const main = standIn().main;
    const tokens = main.issueTokens({ user: "admin-1", admin: true });
    localStorage.setItem("orva_token", tokens.access_token);
    if (answer) main.script("POST", "/ad-studio/generate", answer);
    const log: string[] = [];
    expect(await startGeneration(brief, (l) => log.push(l))).toEqual(result);
    expect(log).toEqual(["Sending brief to the render runner…", ...lines]);
    // The stand-in checked the brief as it arrived.
    expect(main.calls("POST", "/ad-studio/generate").at(-1)?.json).toEqual(brief);
  });

  test("a network failure gives its own text", async () => {
    standIn().main.script("POST", "/ad-studio/generate", { drop: true });
    const result = await startGeneration(brief, () => {});
    expect(result.ok).toBe(false);
    expect(result.error).toMatch(/fetch/i);
  });
});
