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
