// The body-shape catalogue: the global entries and the user-made ones not yet promoted.
import { useTranslations } from "../../lib/i18n.tsx";
import { svgAddress } from "./admin-format.ts";
import { EmptyMessage, ErrorPanel, LoadingRows, PageTitle, useGrouped } from "./admin-shared.tsx";
import { useAdminGet } from "./use-admin-get.ts";

interface ShapeEntry {
  name: string;
  display_name?: string;
  category?: string;
  count: number;
  request_count: number;
  source?: string;
  svg_front?: string;
  svg_side?: string;
  svg_top?: string;
}

interface AdminShapeCatalog {
  globals?: ShapeEntry[];
  user_only?: ShapeEntry[];
}

const VIEWS = ["front", "side", "top"] as const;

export default function AdminShapes() {
  const t = useTranslations("adminShapes");
  const read = useAdminGet<AdminShapeCatalog>("/admin/shapes/catalog");
  const grouped = useGrouped();
  const globals = read.status === "ready" ? (read.data?.globals ?? []) : [];
  const userOnly = read.status === "ready" ? (read.data?.user_only ?? []) : [];
  const total = globals.length + userOnly.length;
  return (
    <div aria-busy={read.status === "loading"}>
      <PageTitle
        title={t("shapeCatalog")}
        count={read.status === "ready" ? total : undefined}
        note={
          userOnly.length > 0
            ? t("catalogBreakdown", { globals: grouped(globals.length), userOnly: grouped(userOnly.length) })
            : undefined
        }
      />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : read.status === "failed" ? (
        <ErrorPanel message={t("failedCatalog")} />
      ) : total === 0 ? (
        <EmptyMessage message={t("noShapes")} />
      ) : (
        <>
          <ShapeSection titleKey="shapes.globalCatalog" entries={globals} />
          <ShapeSection titleKey="shapes.userNotPromoted" entries={userOnly} />
        </>
      )}
    </div>
  );
}

function ShapeSection({ titleKey, entries }: { titleKey: string; entries: ShapeEntry[] }) {
  const t = useTranslations("admin");
  const grouped = useGrouped();
  if (entries.length === 0) return null;
  return (
    <section className="mb-8">
      <h2 className="mb-3 text-[11px] uppercase tracking-wider text-zinc-200">
        {t(titleKey)} <span className="text-zinc-400">{grouped(entries.length)}</span>
      </h2>
      <ul className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
        {entries.map((entry) => (
          <ShapeCard key={entry.name} entry={entry} />
        ))}
      </ul>
    </section>
  );
}

function ShapeCard({ entry }: { entry: ShapeEntry }) {
  const t = useTranslations("admin");
  const grouped = useGrouped();
  const title = entry.display_name || entry.name;
  const details = [
    entry.category,
    t("shapes.pts", { count: grouped(entry.count) }),
    entry.request_count > 0 ? t("shapes.req", { count: grouped(entry.request_count) }) : undefined,
    entry.source,
  ].filter(Boolean);
  return (
    <li className="rounded-xl border border-white/10 bg-zinc-950 p-4">
      <div className="flex gap-2">
        {VIEWS.map((view) => {
          const svg = entry[`svg_${view}`];
          const label = t(`shapes.${view}`);
          return (
            <figure key={view} className="flex flex-col items-center gap-1">
              {svg ? (
                <img
                  src={svgAddress(svg)}
                  alt={`${title}, ${label}`}
                  width={80}
                  height={80}
                  className="h-20 w-20 rounded bg-black"
                />
              ) : (
                <div className="h-20 w-20 rounded bg-zinc-900" />
              )}
              <figcaption className="text-[10px] text-zinc-400">{label}</figcaption>
            </figure>
          );
        })}
      </div>
      <p className="mt-3 text-sm font-medium text-white">{title}</p>
      <p className="mt-1 text-xs text-zinc-400">{details.join(" · ")}</p>
    </li>
  );
}
