// The menu's entries and the path rules the header shares with its tests.

export interface NavEntry {
  href: string;
  /** Message key in the dropdown namespace. */
  key: string;
  /** Active only on exactly this path, else on it and every path below it. */
  exact: boolean;
}

export const NAV_GROUPS: readonly (readonly NavEntry[])[] = [
  [
    { href: "/talk", key: "talk", exact: true },
    { href: "/brief", key: "brief", exact: false },
    { href: "/documents", key: "documents", exact: false },
    { href: "/explore", key: "explore", exact: false },
  ],
  [
    { href: "/profile", key: "profile", exact: false },
    { href: "/insights", key: "insights", exact: false },
    { href: "/see", key: "see", exact: false },
    { href: "/learn", key: "learn", exact: false },
    { href: "/wellbeing", key: "wellbeing", exact: false },
    { href: "/health", key: "health", exact: false },
  ],
  [
    { href: "/missions", key: "missions", exact: false },
    { href: "/permits", key: "permits", exact: false },
    { href: "/feedback", key: "efeedback", exact: false },
    { href: "/wallet", key: "wallet", exact: false },
  ],
  [
    { href: "/account", key: "account", exact: false },
    { href: "/connect", key: "integrations", exact: false },
  ],
];

// Labels the message tables do not carry: these read the same in every language.
export const ENGLISH_MENU_LABELS: Readonly<Record<string, string>> = {
  learn: "Learn",
  wellbeing: "Wellbeing",
  see: "Orva sees",
  integrations: "Integrations",
  wallet: "Wallet",
};

export const MARKETING_LINKS: readonly { key: string; href: string; english: string }[] = [
  { key: "memory", href: "/features/memory", english: "Memory" },
  { key: "tools", href: "/features/tools", english: "Tools" },
];

export function isEntryActive(entry: NavEntry, pathname: string): boolean {
  return entry.exact ? pathname === entry.href : pathname.startsWith(entry.href);
}

/** Marketing pages take the brighter look; inside the shell no page is public. */
export function isPublicPath(pathname: string, inShell: boolean): boolean {
  if (inShell) return false;
  return (
    pathname === "/" ||
    pathname === "/support" ||
    ["/legal", "/signin", "/features"].some((prefix) => pathname.startsWith(prefix))
  );
}

export function isMobileUserAgent(userAgent: string): boolean {
  return ["iPhone", "iPad", "iPod", "Android"].some((word) => userAgent.includes(word));
}
