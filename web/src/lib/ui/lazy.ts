import { createElement, lazy, useState, type ComponentType, type LazyExoticComponent } from "react";
import { AppErrorScreen } from "./app-error-screen.tsx";

type Module<P> = { default: ComponentType<P> };

/**
 * A component in a chunk of its own whose failure to arrive is the chunk's alone: it is logged and
 * `fallback` renders in its place, so the failure never reaches the page's error screen.
 */
export function lazyChunk<P extends object>(
  what: string,
  load: () => Promise<Module<P>>,
  fallback: ComponentType<P>,
): LazyExoticComponent<ComponentType<P>> {
  return lazy(() =>
    load().catch((error: unknown) => {
      console.error(`[chunk] ${what} failed to load:`, error);
      return { default: fallback };
    }),
  );
}

/**
 * `lazyChunk` for a part the first screen may show: `load` fetches the module ahead (once) and
 * settles when it has arrived or failed. A component that first renders after that renders the
 * module at once, never suspending: a part that suspends in a render is revealed only with React's
 * next batch of revealed boundaries, some 300 ms later. The choice holds for the component's life,
 * since switching from the lazy form to the module's own would mount the part again.
 */
export function aheadChunk<P extends object>(
  what: string,
  load: () => Promise<Module<P>>,
  fallback: ComponentType<P>,
): { Component: ComponentType<P>; load: () => Promise<void> } {
  let arrived: ComponentType<P> | null = null;
  let loading: Promise<Module<P>> | null = null;
  const fetchOnce = () =>
    (loading ??= load().then((module) => {
      arrived = module.default;
      return module;
    }));
  const Lazy = lazyChunk(what, fetchOnce, fallback);
  function Chunk(props: P) {
    const [Part] = useState<ComponentType<P>>(() => arrived ?? Lazy);
    return createElement(Part, props);
  }
  return {
    Component: Chunk,
    load: () =>
      fetchOnce().then(
        () => {},
        () => {},
      ),
  };
}

/** For a decorative or hidden part: the page shows without it. */
export function LeftOut(): null {
  return null;
}

/** For a part the page cannot do without: the error screen, with a reload to try again. */
export function ChunkFailed() {
  return createElement(AppErrorScreen, {
    message: "",
    onTryAgain: () => window.location.reload(),
  });
}

// The shared pieces that not every page shows, each in a chunk of its own. The help panel and the
// tour only add to a page; tabs, empty states and documents are what a page shows.
export const LazyHelpPanel = lazyChunk("help panel", () => import("./help-panel.tsx"), LeftOut);
export const LazyPageTabs = lazyChunk("page tabs", () => import("./page-tabs.tsx"), ChunkFailed);
export const LazyEmptyState = lazyChunk("empty state", () => import("./empty-state.tsx"), ChunkFailed);
export const LazyWalkthrough = lazyChunk("walkthrough", () => import("./walkthrough.tsx"), LeftOut);
// The particle body is decoration: a page without it still says everything.
export const LazyParticleOrb = lazyChunk("particle body", () => import("../body/particle-orb.tsx"), LeftOut);
export const LazyMarkdownContent = lazyChunk("document text", () => import("./markdown-content.tsx"), ChunkFailed);
