// The console's menu, in the order it is shown; labels are `nav.{key}` of the namespace "admin".
export interface AdminNavEntry {
  href: string;
  key: string;
}

export const ADMIN_NAV: readonly AdminNavEntry[] = [
  { href: "/admin", key: "overview" },
  { href: "/admin/sessions", key: "sessions" },
  { href: "/admin/users", key: "users" },
  { href: "/admin/events", key: "events" },
  { href: "/admin/ab", key: "ab" },
  { href: "/admin/wallet", key: "wallet" },
  { href: "/admin/models", key: "models" },
  { href: "/admin/shapes", key: "shapes" },
  { href: "/admin/missions", key: "missions" },
  { href: "/admin/ads", key: "ads" },
];

/** Whether the entry is the one the address shows: the overview only on "/admin" itself. */
export function isCurrentEntry(entry: AdminNavEntry, pathname: string): boolean {
  return entry.href === "/admin" ? pathname === "/admin" : pathname.startsWith(entry.href);
}
