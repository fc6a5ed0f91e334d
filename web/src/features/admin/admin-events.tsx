// The most recent raw analytics events.
import { eventColor, propertiesText, shortId, timeAgo } from "./admin-format.ts";
import { AdminTablePage } from "./admin-pages.tsx";

interface AdminEventRow {
  id: string | number;
  created_at: string;
  name: string;
  session_id: string;
  user_id: string | null;
  properties?: Record<string, unknown>;
}

export default function AdminEvents() {
  return (
    <AdminTablePage<AdminEventRow>
      title="Events"
      note="200 most recent"
      path="/admin/events"
      failed="Failed to load events."
      empty="No events yet. Events appear once users visit /chat."
      refreshMs={10_000}
      rowKey={(e) => e.id}
      columns={[
        { head: "Time", cell: (e) => timeAgo(e.created_at) },
        { head: "Event", cell: (e) => <span className={`font-mono ${eventColor(e.name)}`}>{e.name}</span> },
        { head: "Session", cell: (e) => shortId(e.session_id), className: "font-mono" },
        { head: "User", cell: (e) => (e.user_id ? shortId(e.user_id) : "anon"), className: "font-mono" },
        { head: "Properties", cell: (e) => propertiesText(e.properties), className: "font-mono text-xs" },
      ]}
    />
  );
}
