// Visitor sessions of the last seven days.
import { formatDuration, shortId, timeAgo } from "./admin-format.ts";
import { SessionStateBadge, useGrouped } from "./admin-shared.tsx";
import { AdminTablePage } from "./admin-pages.tsx";

interface AdminSessionRow {
  session_id: string;
  first_seen: string;
  last_seen: string;
  message_count: number;
  chat_started: boolean;
  is_identified: boolean;
}

export default function AdminSessions() {
  const grouped = useGrouped();
  return (
    <AdminTablePage<AdminSessionRow>
      title="Sessions"
      note="7 days"
      path="/admin/sessions"
      failed="Failed to load sessions."
      empty="No sessions in the last 7 days. Events will appear once users visit /chat."
      refreshMs={30_000}
      rowKey={(s) => s.session_id}
      columns={[
        { head: "Session ID", cell: (s) => shortId(s.session_id), className: "font-mono" },
        { head: "First seen", cell: (s) => timeAgo(s.first_seen) },
        { head: "Duration", cell: (s) => formatDuration(s.first_seen, s.last_seen) },
        { head: "Messages", cell: (s) => grouped(s.message_count) },
        { head: "Funnel", cell: (s) => <SessionStateBadge row={s} /> },
        {
          head: "Identified",
          cell: (s) => (
            <span
              role="img"
              aria-label={s.is_identified ? "identified" : "anonymous"}
              className={`inline-block h-2 w-2 rounded-full ${s.is_identified ? "bg-emerald-400" : "bg-zinc-700"}`}
            />
          ),
        },
      ]}
    />
  );
}
