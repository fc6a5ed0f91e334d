// The two frames of the console's pages: one over the service's figures, one over a list it gives.
import type { ReactNode } from "react";
import { AutoRefresh, EmptyMessage, ErrorPanel, LoadingRows, PageTitle, TableFrame } from "./admin-shared.tsx";
import { STATS_PATH, type AdminStats } from "./admin-stats.ts";
import { useAdminGet } from "./use-admin-get.ts";

export interface Column<Row> {
  head: string;
  cell: (row: Row) => ReactNode;
  className?: string;
}

export function AdminTablePage<Row>({
  title,
  note,
  path,
  failed,
  empty,
  columns,
  rowKey,
  refreshMs,
}: {
  title: string;
  note?: string;
  path: string;
  failed: string;
  empty: string;
  columns: Array<Column<Row>>;
  rowKey: (row: Row) => string | number;
  refreshMs: number;
}) {
  const read = useAdminGet<Row[]>(path);
  const rows = read.status === "ready" && Array.isArray(read.data) ? read.data : [];
  return (
    <div aria-busy={read.status === "loading"}>
      <AutoRefresh ms={refreshMs} />
      <PageTitle title={title} note={note} count={read.status === "ready" ? rows.length : undefined} />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : read.status === "failed" ? (
        <ErrorPanel message={failed} />
      ) : rows.length === 0 ? (
        <EmptyMessage message={empty} />
      ) : (
        <TableFrame label={title}>
          <thead>
            <tr>
              {columns.map((c) => (
                <th
                  key={c.head}
                  scope="col"
                  className="px-4 py-2 text-[11px] font-medium uppercase tracking-wider text-zinc-400"
                >
                  {c.head}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={rowKey(row)} className="border-t border-white/5 text-zinc-300">
                {columns.map((c) => (
                  <td key={c.head} className={`px-4 py-2 tabular-nums ${c.className ?? ""}`}>
                    {c.cell(row)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </TableFrame>
      )}
    </div>
  );
}

/** A page drawn from GET "/admin/stats", reloaded every 30 s. */
export function AdminStatsPage({ failed, children }: { failed: string; children: (stats: AdminStats) => ReactNode }) {
  const read = useAdminGet<AdminStats>(STATS_PATH);
  return (
    <div aria-busy={read.status === "loading"}>
      <AutoRefresh />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : read.status === "failed" ? (
        <ErrorPanel message={failed} />
      ) : (
        children(read.data ?? {})
      )}
    </div>
  );
}
