// One reply's text deltas: body tags act on the particle body, the rest is
// shown and handed to speech.
//
// Usage: the turn makes one handler per reply with `createReplyDeltaHandler`,
// over the screen's body controls, its shown-text setter, the shape catalogue
// and that reply's speech queue (`append` adds to the speech buffer and cuts
// at most one chunk). It calls `handleReplyDelta(delta)` for every text delta
// and `flush()` once when the reply ends, before queueing the rest of the
// speech buffer: text still held back for a tag that never closed is then
// shown and spoken (an unclosed tag itself is not).
import { apiFetch } from "../../../lib/api-client.ts";
import { ANIMATION_NAMES } from "../../../lib/body/animations.ts";
import type { ShapeCatalogEntry } from "../../../lib/body/catalog.ts";
import { lookup } from "../../../lib/body/cloud.ts";
import { readCachedShape, writeCachedShape } from "../../../lib/body/shape-cache.ts";
import { SHAPE_ALIASES, type Rgb } from "../../../lib/body/words.ts";
import { holdBack, stripBodyTags, takeBodyTags } from "../../../lib/talk/reply-tags.ts";

/** The body properties the tags change. */
export interface ReplyBodyControls {
  /** The shape and its custom point cloud; null draws the built-in form. */
  setShape(shape: string, cloud: Float32Array | null): void;
  setColor(color: Rgb): void;
  setAnimation(name: string | null): void;
  setShapeLoading(loading: boolean): void;
  /** A shape tag ends a render_orb data view. */
  clearDataView(): void;
}

export interface ReplyDeltaDeps {
  body: ReplyBodyControls;
  /** The catalogue as it is when a shape tag arrives. */
  shapeCatalog(): readonly ShapeCatalogEntry[];
  /** Appends to the shown reply text. */
  appendReplyText(text: string): void;
  /** The reply's speech buffer: appends, then cuts at most one chunk. */
  speech: { append(text: string): void };
  /** GET through the API client; replaceable in tests. */
  request?(path: string): Promise<Response>;
}

export interface ReplyDeltaHandler {
  handleReplyDelta(delta: string): void;
  /** The reply has ended: what is still held back is handled as final text. */
  flush(): void;
}

async function fetchPositions(request: (path: string) => Promise<Response>, path: string): Promise<number[] | null> {
  try {
    const response = await request(path);
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      return null;
    }
    const reply = (await response.json()) as { positions?: unknown } | null;
    return Array.isArray(reply?.positions) ? (reply.positions as number[]) : null;
  } catch {
    return null;
  }
}

export function createReplyDeltaHandler(deps: ReplyDeltaDeps): ReplyDeltaHandler {
  const { body } = deps;
  const request = deps.request ?? ((path: string) => apiFetch(path));
  let held = "";

  // Every fetch that succeeds applies its cloud when it answers: the last answer wins.
  function fetchShape(word: string) {
    body.setShapeLoading(true);
    const name = encodeURIComponent(word);
    void (async () => {
      let positions: number[] | null = null;
      if (deps.shapeCatalog().some((entry) => entry.name === word)) {
        positions = await fetchPositions(request, `/api/shapes/catalog?name=${name}`);
      }
      positions ??= await fetchPositions(request, `/api/shapes/generate?name=${name}`);
      body.setShapeLoading(false);
      if (positions === null) return;
      body.setShape(word, Float32Array.from(positions));
      writeCachedShape(word, positions);
    })();
  }

  function onShape(word: string) {
    body.clearDataView();
    const builtIn = lookup(SHAPE_ALIASES, word);
    if (builtIn !== undefined) {
      body.setShape(builtIn, null);
      return;
    }
    const cached = readCachedShape(word);
    if (cached) body.setShape(word, Float32Array.from(cached));
    else body.setShape("sphere", null);
    fetchShape(word);
  }

  function handleText(text: string) {
    const replaced = takeBodyTags(
      text,
      { shape: onShape, emotion: (color) => body.setColor(color), animation: (name) => body.setAnimation(name) },
      ANIMATION_NAMES,
    );
    const shown = stripBodyTags(replaced);
    if (shown !== "") deps.appendReplyText(shown);
    deps.speech.append(shown);
  }

  return {
    handleReplyDelta(delta) {
      const split = holdBack(held + delta);
      held = split.held;
      handleText(split.ready);
    },
    flush() {
      const rest = held;
      held = "";
      if (rest !== "") handleText(rest);
    },
  };
}
