import type { ShapeCatalogEntry } from "../../../lib/body/catalog.ts";
import { SHAPE_CACHE_PREFIX } from "../../../lib/body/shape-cache.ts";
import { DEFAULT_BODY_COLOR, EMOTION_COLORS, type Rgb } from "../../../lib/body/words.ts";
import { createReplyDeltaHandler } from "./reply-delta.ts";

type Answer = { status: number; positions?: number[] } | Promise<{ status: number; positions?: number[] }>;

/** The screen's body and texts, recorded; `answer` plays the shape service. */
function screen(catalog: ShapeCatalogEntry[] = [], answer: (path: string) => Answer = () => ({ status: 404 })) {
  const state = {
    shape: "cube",
    cloud: null as number[] | null,
    color: DEFAULT_BODY_COLOR as Rgb,
    animation: "pulse" as string | null,
    loading: false,
    dataView: true,
    shown: "",
    spoken: "",
  };
  const requested: string[] = [];
  const handler = createReplyDeltaHandler({
    body: {
      setShape: (shape, cloud) => Object.assign(state, { shape, cloud: cloud && Array.from(cloud) }),
      setColor: (color) => (state.color = color),
      setAnimation: (name) => (state.animation = name),
      setShapeLoading: (loading) => (state.loading = loading),
      clearDataView: () => (state.dataView = false),
    },
    shapeCatalog: () => catalog,
    appendReplyText: (text) => (state.shown += text),
    speech: { append: (text) => (state.spoken += text) },
    request: async (path) => {
      requested.push(path);
      const { status, positions } = await answer(path);
      return new Response(JSON.stringify(positions ? { positions } : {}), { status });
    },
  });
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { state, requested, handler, settled };
}

describe("handleReplyDelta", () => {
  it.each([
    {
      deltas: ["Takes off [shape:rock", "et] now"],
      shown: "Takes off  now",
      shape: "sphere",
      fetched: ["generate?name=rocket"],
    },
    { deltas: ["[shape:Hearts]"], shown: "", shape: "heart", fetched: [] },
    { deltas: ["a [shape:big ships]"], shown: "a ", shape: "sphere", fetched: ["generate?name=big_ship"] },
    { deltas: ["a,[shape:star]"], shown: "a,star", shape: "star", fetched: [] },
    { deltas: ["[shape:t-rex] roar"], shown: " roar", shape: "cube", fetched: [] },
    { deltas: ["see [1] and x[i"], shown: "see [1] and x[i", shape: "cube", fetched: [] },
    { deltas: ["see note [2", " there"], shown: "see note [2 there", shape: "cube", fetched: [] },
    { deltas: ["I [", "sh", "rug"], shown: "I [shrug", shape: "cube", fetched: [] },
  ])("$deltas shows $shown", async ({ deltas, shown, shape, fetched }) => {
    const s = screen();
    for (const delta of deltas) s.handler.handleReplyDelta(delta);
    await s.settled();
    expect(s.state.shown).toBe(shown);
    expect(s.state.spoken).toBe(shown);
    expect(s.state.shape).toBe(shape);
    expect(s.requested).toEqual(fetched.map((p) => `/api/shapes/${p}`));
  });

  it("changes a held-back shape only when its tag closes", () => {
    const s = screen();
    s.handler.handleReplyDelta("Up [shape:ball");
    expect([s.state.shown, s.state.shape, s.state.dataView]).toEqual(["Up ", "cube", true]);
    s.handler.handleReplyDelta("]!");
    expect([s.state.shown, s.state.shape, s.state.dataView]).toEqual(["Up !", "sphere", false]);
  });

  it.each([
    ["[emotion:JOYFUL]", EMOTION_COLORS.joyful],
    ["[emotion:smug]", DEFAULT_BODY_COLOR],
  ])("%s sets its colour", (delta, color) => {
    const s = screen();
    s.state.color = EMOTION_COLORS.calm!;
    s.handler.handleReplyDelta(delta);
    expect(s.state.color).toEqual(color);
  });

  it.each([
    ["[anim:wave dance]", "wave_dance"],
    ["[anim:OFF]", null],
    ["[anim:moonwalk]", "pulse"],
  ])("%s leaves the animation %j", (delta, animation) => {
    const s = screen();
    s.handler.handleReplyDelta(delta);
    expect(s.state.animation).toBe(animation);
  });

  it("acts on shapes, then emotions, then animations within a delta", () => {
    const order: string[] = [];
    const handler = createReplyDeltaHandler({
      body: {
        setShape: (shape) => order.push(shape),
        setColor: () => order.push("colour"),
        setAnimation: (name) => order.push(String(name)),
        setShapeLoading: () => {},
        clearDataView: () => {},
      },
      shapeCatalog: () => [],
      appendReplyText: (text) => order.push(`shown ${text}`),
      speech: { append: (text) => order.push(`spoken ${text}`) },
    });
    handler.handleReplyDelta("[anim:spiral]Hi [emotion:warm]there[shape:box]!");
    expect(order).toEqual(["cube", "colour", "spiral", "shown Hi therebox!", "spoken Hi therebox!"]);
  });

  it.each([
    ["an unclosed tag", ["Look [shape:sp"], "Look "],
    ["part of a kind word", ["Done [sh"], "Done [sh"],
    ["a lone bracket", ["Done ", "["], "Done ["],
  ])("flushes %s at the reply's end", (_name, deltas, shown) => {
    const s = screen();
    for (const delta of deltas) s.handler.handleReplyDelta(delta);
    s.handler.flush();
    expect(s.state.shown).toBe(shown);
    expect(s.state.spoken).toBe(shown);
    s.handler.flush();
    expect(s.state.shown).toBe(shown);
  });
});

describe("shape clouds", () => {
  const points = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6];
  const rounded = (cloud: number[] | null) => cloud?.map((v) => Math.round(v * 10) / 10);

  it("shows a cached cloud at once, then the catalogue's answer, and keeps that", async () => {
    localStorage.setItem(`${SHAPE_CACHE_PREFIX}rocket`, JSON.stringify([1, 2, 3]));
    const s = screen([{ name: "rocket" }], (path) => ({
      status: 200,
      positions: path.includes("catalog") ? points : [],
    }));
    s.handler.handleReplyDelta("[shape:rockets]");
    expect([s.state.shape, s.state.cloud, s.state.loading]).toEqual(["rocket", [1, 2, 3], true]);
    await s.settled();
    expect(s.requested).toEqual(["/api/shapes/catalog?name=rocket"]);
    expect([s.state.shape, rounded(s.state.cloud), s.state.loading]).toEqual(["rocket", points, false]);
    expect(JSON.parse(localStorage.getItem(`${SHAPE_CACHE_PREFIX}rocket`)!)).toEqual(points);
  });

  it("asks for generation when the catalogue has nothing, and stays a sphere when that fails too", async () => {
    const generated = screen([{ name: "sea lion" }, { name: "sea_lion" }], (path) =>
      path.includes("generate") ? { status: 200, positions: points } : { status: 500 },
    );
    generated.handler.handleReplyDelta("[shape:Sea  Lions]");
    await generated.settled();
    expect(generated.requested).toEqual(["/api/shapes/catalog?name=sea_lion", "/api/shapes/generate?name=sea_lion"]);
    expect(generated.state.shape).toBe("sea_lion");

    const failed = screen([], () => Promise.reject(new TypeError("Failed to fetch")));
    failed.handler.handleReplyDelta("[shape:comet]");
    await failed.settled();
    expect([failed.state.shape, failed.state.cloud, failed.state.loading]).toEqual(["sphere", null, false]);
    expect(localStorage.getItem(`${SHAPE_CACHE_PREFIX}comet`)).toBeNull();
  });

  it("applies each answer when it arrives, so the last to answer wins", async () => {
    let answerFirst!: () => void;
    const slow = new Promise<{ status: number; positions: number[] }>(
      (resolve) => (answerFirst = () => resolve({ status: 200, positions: points })),
    );
    const s = screen([], (path) => (path.endsWith("comet") ? slow : { status: 200, positions: [9, 9, 9] }));
    s.handler.handleReplyDelta("[shape:comet] then [shape:moon]");
    await s.settled();
    expect(s.state.shape).toBe("moon");
    answerFirst();
    await s.settled();
    expect(s.state.shape).toBe("comet");
  });
});
