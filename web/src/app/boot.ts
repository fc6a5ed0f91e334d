// Boot steps that run only inside the desktop shell, started and not awaited.
// Both end quietly on any failure.

/** The sign-in target of a deep link, or null when the link is not one. */
export function signInTarget(link: unknown): string | null {
  if (typeof link !== "string" || link === "") return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  // Only the exact form orva://auth/callback?token=… counts; the same words
  // anywhere else (another scheme, host, path or a parameter) do not.
  if (url.protocol !== "orva:" || url.host !== "auth" || url.pathname !== "/callback") return null;
  const token = url.searchParams.get("token");
  return token ? `/auth/callback?token=${encodeURIComponent(token)}` : null;
}

/** Follows sign-in links: those the program was started with, then each new one. */
export async function handleDeepLinks(navigate: (to: string) => void): Promise<void> {
  try {
    const links = await import("../lib/shell/deep-link.ts");
    const follow = (urls: unknown) => {
      if (!Array.isArray(urls)) return;
      for (const link of urls) {
        const target = signInTarget(link);
        if (target) navigate(target);
      }
    };
    follow(await links.getCurrent().catch(() => null));
    // Kept for the page's life.
    await links.onOpenUrl(follow);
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
