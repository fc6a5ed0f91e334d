// Boot steps that run only inside the desktop shell, started and not awaited.
// Both end quietly on any failure.

/**
 * Where a deep link leads in the page, or null when the link is none of ours. Two forms count:
 * the sign-in link orva://auth/callback?token=… and a connection's return
 * orva://connect/<provider>?code=…&state=… (or ?error=…), which the service hands out as the
 * program's redirect, since a browser cannot open the program's own pages. The callback page then
 * takes the return only for the flow this window started. The same words anywhere else (another
 * scheme, host, path or a parameter) do not count.
 */
export function deepLinkTarget(link: unknown): string | null {
  if (typeof link !== "string" || link === "") return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== "orva:") return null;
  if (url.host === "auth" && url.pathname === "/callback") {
    const token = url.searchParams.get("token");
    return token ? `/auth/callback?token=${encodeURIComponent(token)}` : null;
  }
  const provider = /^\/([a-z0-9]{1,32})$/.exec(url.pathname)?.[1];
  if (url.host === "connect" && provider) {
    const kept = new URLSearchParams();
    for (const name of ["code", "state", "error"]) {
      const value = url.searchParams.get(name);
      if (value !== null) kept.set(name, value);
    }
    const query = kept.toString();
    return `/connect/${provider}${query ? `?${query}` : ""}`;
  }
  return null;
}

/** Follows deep links: those the program was started with, then each new one. */
// The links this window has followed. The shell keeps answering the last link it was handed
// for as long as the program runs, so every later page load (a sign-out's among them) would
// follow it again: a sign-in link would reopen its callback after the user had signed out.
const FOLLOWED_LINKS = "orva_followed_links";
const FOLLOWED_KEPT = 20;

function followedLinks(): string[] {
  try {
    const list: unknown = JSON.parse(sessionStorage.getItem(FOLLOWED_LINKS) ?? "[]");
    return Array.isArray(list) ? list.filter((l): l is string => typeof l === "string") : [];
  } catch {
    return [];
  }
}

function noteFollowed(link: string): void {
  try {
    const list = [...followedLinks().filter((l) => l !== link), link].slice(-FOLLOWED_KEPT);
    sessionStorage.setItem(FOLLOWED_LINKS, JSON.stringify(list));
  } catch {
    // without storage a reload may follow it again
  }
}

export async function handleDeepLinks(navigate: (to: string) => void): Promise<void> {
  try {
    const links = await import("../lib/shell/deep-link.ts");
    const follow = (urls: unknown, pending: boolean) => {
      if (!Array.isArray(urls)) return;
      const followed = pending ? followedLinks() : [];
      for (const link of urls) {
        if (typeof link !== "string" || followed.includes(link)) continue;
        const target = deepLinkTarget(link);
        if (!target) continue;
        noteFollowed(link);
        navigate(target);
      }
    };
    follow(await links.getCurrent().catch(() => null), true);
    // Kept for the page's life.
    await links.onOpenUrl((urls) => follow(urls, false));
  } catch {
    // no deep links on this start
  }
}

/** Installs a newer signed release for the next start, when the feed has one. */
export async function checkForUpdates(): Promise<void> {
  try {
    const updater = await import("../lib/shell/updater.ts");
    const update = await updater.check({});
    if (!update) return;
    console.info(`[updater] ${update.version} available — downloading`);
    await update.downloadAndInstall();
    console.info("[updater] installed — applies on next launch");
  } catch {
    // the running version stays
  }
}
