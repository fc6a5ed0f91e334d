// Visitor sessions of the last seven days.
import { formatDuration, shortId, timeAgo } from "./admin-format.ts";
import {
  AutoRefresh,
  bodyCell,
  EmptyMessage,
  ErrorPanel,
  headCell,
  LoadingRows,
  PageTitle,
  SessionStateBadge,
  TableFrame,
  useGrouped,
} from "./admin-shared.tsx";
import { useAdminGet } from "./use-admin-get.ts";

interface AdminSessionRow {
  session_id: string;
  first_seen: string;
  last_seen: string;
  message_count: number;
  chat_started: boolean;
  is_identified: boolean;
}

export default function AdminSessions() {
  const read = useAdminGet<AdminSessionRow[]>("/admin/sessions");
  const grouped = useGrouped();
  const rows = read.status === "ready" && Array.isArray(read.data) ? read.data : [];
  return (
    <div aria-busy={read.status === "loading"}>
      <AutoRefresh />
      <PageTitle title="Sessions" note="7 days" count={read.status === "ready" ? rows.length : undefined} />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : read.status === "failed" ? (
        <ErrorPanel message="Failed to load sessions." />
      ) : rows.length === 0 ? (
        <EmptyMessage message="No sessions in the last 7 days. Events will appear once users visit /chat." />
      ) : (
        <TableFrame label="Sessions">
          <thead>
            <tr>
              {["Session ID", "First seen", "Duration", "Messages", "Funnel", "Identified"].map((h) => (
                <th key={h} scope="col" className={headCell}>
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((s) => (
              <tr key={s.session_id} className="border-t border-white/5 text-zinc-300">
                <td className={`${bodyCell} font-mono`}>{shortId(s.session_id)}</td>
                <td className={bodyCell}>{timeAgo(s.first_seen)}</td>
                <td className={bodyCell}>{formatDuration(s.first_seen, s.last_seen)}</td>
                <td className={bodyCell}>{grouped(s.message_count)}</td>
                <td className={bodyCell}>
                  <SessionStateBadge row={s} />
                </td>
                <td className={bodyCell}>
                  <span
                    role="img"
                    aria-label={s.is_identified ? "identified" : "anonymous"}
                    className={`inline-block h-2 w-2 rounded-full ${s.is_identified ? "bg-emerald-400" : "bg-zinc-700"}`}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </TableFrame>
      )}
    </div>
  );
}
