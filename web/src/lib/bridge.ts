// The page's only road to the desktop shell. Every caller treats a native
// feature as optional; the shell's client modules load lazily, never in a browser.
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && "__SHELL__" in window && window.__SHELL__ != null;
}

export async function invokeNative<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const core = await import("./shell/core");
  return core.invoke<T>(cmd, args);
}

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export async function listenNative<T>(
  event: string,
  handler: (record: NativeEvent<T>) => void,
  target?: string,
): Promise<() => void> {
  const events = await import("./shell/event");
  return events.listen<T>(event, handler, target === undefined ? undefined : { target });
}

export async function emitNative(event: string, payload?: unknown): Promise<void> {
  const events = await import("./shell/event");
  await events.emit(event, payload);
}

export async function openExternal(url: string): Promise<void> {
  if (isDesktopShell()) {
    try {
      const opener = await import("./shell/opener");
      await opener.openUrl(url);
      return;
    } catch {
      // fall through: the page itself goes there
    }
  }
  window.location.href = url;
}

/** True for an absolute http or https address, the only kind a reply may open. */
export function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * Opens an http(s) address outside our pages: the system browser through the
 * shell's opener, or a new tab without a handle back to this page. Any other
 * address is refused (false).
 */
export async function openWebAddress(url: string): Promise<boolean> {
  if (!isWebAddress(url)) return false;
  if (isDesktopShell()) {
    const opener = await import("./shell/opener");
    await opener.openUrl(url);
    return true;
  }
  window.open(url, "_blank", "noopener,noreferrer");
  return true;
}
