import { Suspense, type ComponentType, type ReactElement } from "react";
import { createBrowserRouter, Navigate, redirect, type RouteObject } from "react-router";
import { isDesktopShell } from "../lib/bridge.ts";
import { getLocale } from "../lib/i18n.tsx";
import { loadPageMessages } from "../lib/messages.ts";
import { ChunkFailed, lazyChunk } from "../lib/ui/lazy.ts";
import { MarketingHome } from "../features/marketing/marketing-home.tsx";
import { NotFoundPage } from "../features/marketing/not-found-page.tsx";
import { ErrorBoundary } from "./error-boundary.tsx";
import { RootLayout } from "./root-layout.tsx";

/** The routed page inside a suspense boundary that shows a spinner until its module arrives. */
export function withPageSpinner(element: ReactElement): ReactElement {
  return (
    <Suspense
      fallback={
        <div className="h-screen bg-black flex items-center justify-center">
          <div className="w-6 h-6 rounded-full border-2 border-white/20 border-t-white/70 animate-spin" />
        </div>
      }
    >
      {element}
    </Suspense>
  );
}

type PageModule = Promise<{ default: ComponentType }>;

// Each page is its own module, requested the first time its route renders together with the texts
// of the pages; one that cannot be fetched shows the error screen with a way to try again, under the
// same layout.
function page(load: () => PageModule): ReactElement {
  const Page = lazyChunk(
    "page",
    () => Promise.all([load(), loadPageMessages(getLocale())]).then(([m]) => m),
    ChunkFailed,
  );
  return withPageSpinner(<Page />);
}

// For modules that hold a page as a named export.
function named<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K): () => PageModule {
  return () => load().then((module) => ({ default: module[name] }));
}

const SignIn = () => import("../features/signin/sign-in-page.tsx");
const adStudio = () => import("../features/ad-studio/ad-studio-shell.tsx");

/** The route table; `inShell` decides the index and catch-all entries. */
export function buildRoutes(inShell: boolean): RouteObject[] {
  const toTalk = <Navigate to="/talk" replace />;
  return [
    {
      path: "/",
      element: <RootLayout />,
      errorElement: <ErrorBoundary />,
      children: [
        { index: true, element: inShell ? toTalk : <MarketingHome /> },
        { path: "talk", element: null },
        { path: "signin", element: page(SignIn) },
        { path: "auth/callback", element: page(SignIn) },
        { path: "account", element: page(() => import("../features/account/account-page.tsx")) },
        { path: "profile", element: page(() => import("../features/profile/profile-page.tsx")) },
        { path: "wallet", element: page(() => import("../features/wallet/wallet-page.tsx")) },
        { path: "wallet/early-access", element: page(() => import("../features/wallet/wallet-waitlist.tsx")) },
        { path: "download", element: page(() => import("../features/info/download-page.tsx")) },
        { path: "faq", element: page(() => import("../features/info/faq-page.tsx")) },
        { path: "features/memory", element: page(() => import("../features/info/memory-page.tsx")) },
        { path: "features/tools", element: page(() => import("../features/info/tools-page.tsx")) },
        { path: "legal/privacy", element: page(() => import("../features/legal/privacy-page.tsx")) },
        { path: "legal/terms", element: page(() => import("../features/legal/terms-page.tsx")) },
        { path: "c/:country", element: page(() => import("../features/country/country-dashboard.tsx")) },
        { path: "r/:id", element: page(() => import("../features/connect/referral-page.tsx")) },
        { path: "brief", element: page(() => import("../features/brief/brief-page.tsx")) },
        { path: "documents", element: page(() => import("../features/documents/documents-page.tsx")) },
        { path: "documents/:id", element: page(() => import("../features/documents/document-detail.tsx")) },
        { path: "explore", element: page(() => import("../features/explore/explore-page.tsx")) },
        { path: "health", element: page(() => import("../features/health/health-page.tsx")) },
        { path: "insights", element: page(() => import("../features/insights/insights-page.tsx")) },
        { path: "learn", element: page(() => import("../features/learn/learn-page.tsx")) },
        { path: "wellbeing", element: page(() => import("../features/wellbeing/wellbeing-page.tsx")) },
        { path: "see", element: page(() => import("../features/see/see-page.tsx")) },
        { path: "missions", element: page(() => import("../features/missions/missions-page.tsx")) },
        { path: "missions/:id", element: page(() => import("../features/missions/mission-detail.tsx")) },
        { path: "permits", element: page(() => import("../features/permits/permits-page.tsx")) },
        { path: "feedback", element: page(() => import("../features/feedback/feedback-page.tsx")) },
        { path: "connect", element: page(() => import("../features/connect/connect-page.tsx")) },
        { path: "connect/:provider", element: page(() => import("../features/connect/connect-callback.tsx")) },
        { path: "support", element: page(() => import("../features/legal/support-page.tsx")) },
        {
          path: "admin",
          element: page(() => import("../features/admin/admin-layout.tsx")),
          children: [
            { index: true, element: page(() => import("../features/admin/admin-overview.tsx")) },
            { path: "users", element: page(() => import("../features/admin/admin-users.tsx")) },
            { path: "sessions", element: page(() => import("../features/admin/admin-sessions.tsx")) },
            { path: "events", element: page(() => import("../features/admin/admin-events.tsx")) },
            { path: "shapes", element: page(() => import("../features/admin/admin-shapes.tsx")) },
            { path: "models", element: page(() => import("../features/admin/admin-models.tsx")) },
            { path: "ab", element: page(() => import("../features/admin/admin-ab.tsx")) },
            { path: "wallet", element: page(() => import("../features/admin-wallet/admin-wallet.tsx")) },
            {
              path: "ads",
              element: page(adStudio),
              children: [
                {
                  index: true,
                  element: page(named(() => import("../features/ad-studio/brief-page.tsx"), "BriefPage")),
                },
                {
                  path: "review",
                  element: page(named(() => import("../features/ad-studio/review-page.tsx"), "ReviewPage")),
                },
                {
                  path: "publish",
                  element: page(named(() => import("../features/ad-studio/publish-page.tsx"), "PublishPage")),
                },
                { path: "ads", element: page(named(() => import("../features/ad-studio/ads-page.tsx"), "AdsPage")) },
                {
                  path: "rankings",
                  element: page(named(() => import("../features/ad-studio/rankings-page.tsx"), "RankingsPage")),
                },
                { path: "meta", element: page(named(() => import("../features/ad-studio/meta-page.tsx"), "MetaPage")) },
              ],
            },
          ],
        },
        inShell
          ? // A loader, not an element: the program opens "/index.html", and a sign-in
            // link handled at start must not be overtaken by this redirect landing later.
            {
              path: "*",
              loader: () => redirect("/talk"),
              hydrateFallbackElement: <div className="h-screen bg-black" />,
            }
          : { path: "*", element: <NotFoundPage /> },
      ],
    },
  ];
}

// Decided once, when the main script loads, for the page's life.
export const routes: RouteObject[] = buildRoutes(isDesktopShell());

/** The one router, over the browser's history (path URLs). */
export const appRouter = createBrowserRouter(routes);
