// Every registered user with their activity.
import { shortId, timeAgo } from "./admin-format.ts";
import {
  AutoRefresh,
  bodyCell,
  EmptyMessage,
  ErrorPanel,
  headCell,
  LoadingRows,
  PageTitle,
  TableFrame,
  useGrouped,
} from "./admin-shared.tsx";
import { useAdminGet } from "./use-admin-get.ts";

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
  const read = useAdminGet<AdminUserRow[]>("/admin/users");
  const grouped = useGrouped();
  const rows = read.status === "ready" && Array.isArray(read.data) ? read.data : [];
  return (
    <div aria-busy={read.status === "loading"}>
      <AutoRefresh />
      <PageTitle title="Users" count={read.status === "ready" ? rows.length : undefined} />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : read.status === "failed" ? (
        <ErrorPanel message="Failed to load users." />
      ) : rows.length === 0 ? (
        <EmptyMessage message="No registered users yet." />
      ) : (
        <TableFrame label="Users">
          <thead>
            <tr>
              {["User ID", "Email", "Joined", "Messages", "Sessions", "Last seen", "Devices"].map((h) => (
                <th key={h} scope="col" className={headCell}>
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((u) => (
              <tr key={u.id} className="border-t border-white/5 text-zinc-300">
                <td className={`${bodyCell} font-mono`}>{shortId(u.id)}</td>
                <td className={bodyCell}>{u.email ?? "-"}</td>
                <td className={bodyCell}>{timeAgo(u.created_at)}</td>
                <td className={bodyCell}>{grouped(u.message_count)}</td>
                <td className={bodyCell}>{grouped(u.session_count)}</td>
                <td className={bodyCell}>{u.last_seen ? timeAgo(u.last_seen) : "never"}</td>
                <td className={bodyCell}>{grouped(u.device_count)}</td>
              </tr>
            ))}
          </tbody>
        </TableFrame>
      )}
    </div>
  );
}
