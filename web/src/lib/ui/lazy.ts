import { lazy } from "react";

// The shared pieces that not every page shows, each in a chunk of its own.
export const LazyHelpPanel = lazy(() => import("./help-panel.tsx"));
export const LazyPageTabs = lazy(() => import("./page-tabs.tsx"));
export const LazyEmptyState = lazy(() => import("./empty-state.tsx"));
export const LazyWalkthrough = lazy(() => import("./walkthrough.tsx"));
export const LazyMarkdownContent = lazy(() => import("./markdown-content.tsx"));
