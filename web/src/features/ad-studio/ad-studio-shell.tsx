// The studio's frame under "/admin/ads": one store for the visit, the jobs banner, the tabs and the
// routed page.
import { useEffect } from "react";
import { Outlet } from "react-router";
import { JobsBanner } from "./jobs-banner.tsx";
import { AdStudioStoreProvider, useAdStudioStore } from "./studio-store.tsx";
import { StudioTabs } from "./studio-tabs.tsx";

function StudioFrame() {
  const { rootLoading } = useAdStudioStore();
  if (rootLoading) {
    return (
      <div className="flex justify-center py-32">
        <img src="/orva-logo.svg" alt="Orva" width={40} className="animate-pulse opacity-40" />
      </div>
    );
  }
  return (
    <>
      <JobsBanner />
      <StudioTabs />
      <Outlet />
    </>
  );
}

// The pages are fetched while the studio's data loads, not after it: the routed page mounts only
// once the data is there, and would otherwise only then ask for its module.
function preloadPages() {
  void import("./brief-page.tsx");
  void import("./review-page.tsx");
  void import("./publish-page.tsx");
  void import("./ads-page.tsx");
  void import("./rankings-page.tsx");
  void import("./meta-page.tsx");
}

export default function AdStudioLayout() {
  useEffect(preloadPages, []);
  return (
    <AdStudioStoreProvider>
      <div className="mx-auto max-w-6xl pb-16 text-zinc-200">
        <StudioFrame />
      </div>
    </AdStudioStoreProvider>
  );
}
