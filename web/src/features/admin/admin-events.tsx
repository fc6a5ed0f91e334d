// The most recent raw analytics events.
import { eventColor, propertiesText, shortId, timeAgo } from "./admin-format.ts";
import {
  AutoRefresh,
  bodyCell,
  EmptyMessage,
  ErrorPanel,
  headCell,
  LoadingRows,
  PageTitle,
  TableFrame,
} from "./admin-shared.tsx";
import { useAdminGet } from "./use-admin-get.ts";

interface AdminEventRow {
  id: string | number;
  created_at: string;
  name: string;
  session_id: string;
  user_id: string | null;
  properties?: Record<string, unknown>;
}

export default function AdminEvents() {
  const read = useAdminGet<AdminEventRow[]>("/admin/events");
  const rows = read.status === "ready" && Array.isArray(read.data) ? read.data : [];
  return (
    <div aria-busy={read.status === "loading"}>
      <AutoRefresh ms={10_000} />
      <PageTitle title="Events" note="200 most recent" count={read.status === "ready" ? rows.length : undefined} />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : read.status === "failed" ? (
        <ErrorPanel message="Failed to load events." />
      ) : rows.length === 0 ? (
        <EmptyMessage message="No events yet. Events appear once users visit /chat." />
      ) : (
        <TableFrame label="Events">
          <thead>
            <tr>
              {["Time", "Event", "Session", "User", "Properties"].map((h) => (
                <th key={h} scope="col" className={headCell}>
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((e) => (
              <tr key={e.id} className="border-t border-white/5 text-zinc-300">
                <td className={bodyCell}>{timeAgo(e.created_at)}</td>
                <td className={`${bodyCell} font-mono ${eventColor(e.name)}`}>{e.name}</td>
                <td className={`${bodyCell} font-mono`}>{shortId(e.session_id)}</td>
                <td className={`${bodyCell} font-mono`}>{e.user_id ? shortId(e.user_id) : "anon"}</td>
                <td className={`${bodyCell} font-mono text-xs`}>{propertiesText(e.properties)}</td>
              </tr>
            ))}
          </tbody>
        </TableFrame>
      )}
    </div>
  );
}
