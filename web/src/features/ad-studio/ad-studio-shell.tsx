// The studio's frame under "/admin/ads": one store for the visit, the jobs banner, the tabs and the
// routed page.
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

export default function AdStudioLayout() {
  return (
    <AdStudioStoreProvider>
      <div className="mx-auto max-w-6xl pb-16 text-zinc-200">
        <StudioFrame />
      </div>
    </AdStudioStoreProvider>
  );
}
