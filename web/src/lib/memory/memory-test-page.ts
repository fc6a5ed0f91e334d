// Shared set-up of the memory tests: a fresh page (module state, one empty
// store behind either back end) talking to the stand-in of the main service.
import { vi } from "vitest";
import type { StandIn } from "../../../test-support/stand-in.ts";
import type { BackendUnderTest, ShellSwitch } from "../storage/store-test-harness.ts";
import { makeToken } from "../storage/test-tokens.ts";

export type Store = typeof import("../storage/local-store.ts");
export type Sync = typeof import("./sync.ts");

export interface Page {
  store: Store;
  sync: Sync;
  /** The signed-in user's access token, also stored as the page's token. */
  token: string;
  device: string;
  /** Makes this page's device and database the current ones (two pages share one window and one shell switch). */
  act(): void;
}

const SEALING_SECRET = makeToken({ sub: "user-1" });

/**
 * Loads the page's modules afresh for one device: its own device id and, when
 * `fresh`, an empty database. The stand-in's address is read at import.
 */
export async function openPage(
  standIn: StandIn,
  backend: BackendUnderTest,
  shell: ShellSwitch,
  { device = "device-a", fresh = true, user = "user-1" } = {},
): Promise<Page> {
  if (fresh) backend.start(shell);
  vi.stubEnv("VITE_API_BASE", standIn.main.url);
  vi.resetModules();
  localStorage.setItem("orva_device_fingerprint", device);
  const token = standIn.main.issueTokens({ user }).access_token;
  localStorage.setItem("orva_token", token);
  const invoke = shell.invoke;
  const database = globalThis.indexedDB;
  const sealing = await import("../storage/sealed-text.ts");
  await sealing.deriveSealingKey(SEALING_SECRET);
  return {
    store: await import("../storage/local-store.ts"),
    sync: await import("./sync.ts"),
    token,
    device,
    act: () => {
      localStorage.setItem("orva_device_fingerprint", device);
      shell.invoke = invoke;
      globalThis.indexedDB = database;
    },
  };
}

/** An ISO time `ms` after a fixed start, as the service writes turn times. */
export function isoAt(ms: number): string {
  return new Date(1_750_000_000_000 + ms).toISOString();
}
