// Every registered user with their activity.
import { shortId, timeAgo } from "./admin-format.ts";
import { useGrouped } from "./admin-shared.tsx";
import { AdminTablePage } from "./admin-pages.tsx";

interface AdminUserRow {
  id: string;
  email: string | null;
  created_at: string;
  message_count: number;
  session_count: number;
  last_seen: string | null;
  device_count: number;
}

export default function AdminUsers() {
  const grouped = useGrouped();
  return (
    <AdminTablePage<AdminUserRow>
      title="Users"
      path="/admin/users"
      failed="Failed to load users."
      empty="No registered users yet."
      refreshMs={30_000}
      rowKey={(u) => u.id}
      columns={[
        { head: "User ID", cell: (u) => shortId(u.id), className: "font-mono" },
        { head: "Email", cell: (u) => u.email ?? "-" },
        { head: "Joined", cell: (u) => timeAgo(u.created_at) },
        { head: "Messages", cell: (u) => grouped(u.message_count) },
        { head: "Sessions", cell: (u) => grouped(u.session_count) },
        { head: "Last seen", cell: (u) => (u.last_seen ? timeAgo(u.last_seen) : "never") },
        { head: "Devices", cell: (u) => grouped(u.device_count) },
      ]}
    />
  );
}
