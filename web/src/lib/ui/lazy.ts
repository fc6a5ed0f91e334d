import { createElement, lazy, type ComponentType, type LazyExoticComponent } from "react";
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
