// The studio's tab bar; its labels are the same in every language.
import { NavLink } from "react-router";
import { useAdStudioRoot } from "./studio-store.tsx";

interface Tab {
  label: string;
  to: string;
  end?: boolean;
  badge?: number;
}

export function StudioTabs() {
  const { root } = useAdStudioRoot();
  const approved = root.variants.filter((v) => root.approvals[v.id] === "approved").length;
  const tabs: Tab[] = [
    { label: "Brief", to: "/admin/ads", end: true },
    { label: "Review", to: "/admin/ads/review", badge: root.variants.length },
    { label: "Publish", to: "/admin/ads/publish", badge: approved },
    { label: "Ads", to: "/admin/ads/ads" },
    { label: "Rankings", to: "/admin/ads/rankings" },
    { label: "Paid (Meta)", to: "/admin/ads/meta" },
  ];
  return (
    <nav aria-label="Ad studio" className="mb-6 overflow-x-auto border-b border-white/10">
      <ul className="flex min-w-max gap-5">
        {tabs.map((tab) => (
          <li key={tab.to}>
            <NavLink
              to={tab.to}
              end={tab.end}
              className={({ isActive }) =>
                `inline-block border-b pb-2 pt-1 text-xs uppercase tracking-widest ${
                  isActive ? "border-white text-white" : "border-transparent text-zinc-400 hover:text-zinc-200"
                }`
              }
            >
              {tab.label}
              {tab.badge ? <span className="ms-1.5 text-zinc-400">{tab.badge}</span> : null}
            </NavLink>
          </li>
        ))}
      </ul>
    </nav>
  );
}
