import { afterAll, afterEach, beforeAll, vi } from "vitest";
import { startStandIn } from "./stand-in-server.mjs";

export type StandIn = Awaited<ReturnType<typeof startStandIn>>;

/**
 * Starts the stand-ins for a test file and points the page's build-time
 * addresses at them. Modules that read those addresses must be imported
 * dynamically afterwards (`await import(...)`), once `ready` has resolved.
 */
export function useStandIn(): { standIn: () => StandIn; ready: Promise<void> } {
  let current: StandIn | undefined;
  let markReady!: () => void;
  const ready = new Promise<void>((resolve) => (markReady = resolve));
  beforeAll(async () => {
    current = await startStandIn();
    vi.stubEnv("VITE_API_BASE", current.main.url);
    vi.stubEnv("VITE_VELMI_BASE", current.velmi.url);
    vi.resetModules();
    // The fresh message tables hold what the main script carries; the pages' own come as in the app.
    const messages = await import("../src/lib/messages.ts");
    await Promise.all(
      messages.LOCALE_CODES.flatMap((code) => [messages.loadMessageTable(code), messages.loadPageMessages(code)]),
    );
    markReady();
  });
  afterEach(() => current?.reset());
  afterAll(async () => {
    await current?.close();
  });
  return {
    standIn: () => {
      if (!current) throw new Error("stand-in not started");
      return current;
    },
    ready,
  };
}

/** Counts "storage" events raised on this window. */
export function countStorageEvents(): { count: () => number; stop: () => void } {
  let seen = 0;
  const onStorage = () => seen++;
  window.addEventListener("storage", onStorage);
  return { count: () => seen, stop: () => window.removeEventListener("storage", onStorage) };
}

/**
 * Resolves once `check` holds, polling briefly; fails after `ms`, which only bounds how long a
 * broken case takes to report: a busy machine (vitest's workers beside the other suites) needed
 * more than 2 s for a push that takes milliseconds when idle.
 */
export async function eventually(check: () => boolean, ms = 10000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error("condition not reached in time");
    await new Promise((r) => setTimeout(r, 5));
  }
}
