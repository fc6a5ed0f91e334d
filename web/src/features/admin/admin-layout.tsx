// The frame of every console page: nothing until the service grants access, then the menu and the page.
import { Link, Outlet, useLocation } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { useAdminAccess } from "./access-check.ts";
import { ADMIN_NAV, isCurrentEntry } from "./admin-nav.ts";

const UNDER_HEADER = { paddingTop: "calc(72px + env(safe-area-inset-top, 0px))" };

export default function AdminLayout() {
  const access = useAdminAccess();
  const { pathname } = useLocation();
  const t = useTranslations("admin");

  if (access === "checking") {
    return (
      <div className="min-h-screen bg-black flex items-center justify-center" role="status">
        <p className="text-sm text-zinc-400">Verifying access…</p>
      </div>
    );
  }
  if (access === "error") {
    return (
      <div
        className="min-h-screen bg-black flex flex-col items-center justify-center gap-3 px-6 text-center"
        role="alert"
      >
        <p className="text-sm text-zinc-300">Couldn't reach the server to verify admin access.</p>
        <button
          type="button"
          onClick={() => window.location.reload()}
          className="text-sm text-white underline underline-offset-4"
        >
          Retry
        </button>
      </div>
    );
  }
  return (
    <div className="min-h-screen bg-black text-white" style={UNDER_HEADER}>
      <nav aria-label="Admin" className="border-b border-white/10">
        <ul className="flex gap-1 overflow-x-auto px-4 sm:px-6">
          {ADMIN_NAV.map((entry) => {
            const current = isCurrentEntry(entry, pathname);
            return (
              <li key={entry.key} className="shrink-0">
                <Link
                  to={entry.href}
                  aria-current={current ? "page" : undefined}
                  className={`block whitespace-nowrap px-3 py-3 text-sm ${
                    current ? "font-medium text-white" : "text-zinc-400 hover:text-zinc-200"
                  }`}
                >
                  {t(`nav.${entry.key}`)}
                </Link>
              </li>
            );
          })}
        </ul>
      </nav>
      <div className="px-4 py-6 sm:px-6">
        <Outlet />
      </div>
    </div>
  );
}
