import { useEffect, useState, useSyncExternalStore } from "react";
import { baseFetch, silentRefresh } from "./api-client.ts";
import { isDesktopShell } from "./bridge.ts";
import { jwtClaims } from "./jwt.ts";
import {
  ACCESS_TOKEN_KEY,
  VELMI_TOKEN_KEY,
  endSession,
  readKey,
  saveSession,
  setTokenCookie,
  writeKey,
  writeSessionQuietly,
} from "./session-keys.ts";

export type { TokenPair } from "./api-client.ts";

const REFRESH_MARGIN_SECONDS = 300;
const ONBOARDING_KEY = "orva_onboarding_done";

export function getAccessToken(): string | null {
  return readKey(ACCESS_TOKEN_KEY);
}

export function getVelmiToken(): string | null {
  return readKey(VELMI_TOKEN_KEY);
}

export function storeTokens(accessToken: string, refreshToken: string): void {
  saveSession(accessToken, refreshToken);
}

/**
 * Keeps a session without telling the page: the sign-in page decides itself
 * when a verified link becomes the signed-in state (a name or phone may still be asked for).
 */
export function storeTokensQuietly(accessToken: string, refreshToken: string): void {
  writeSessionQuietly(accessToken, refreshToken);
}

/** Writes the token cookie for the stored access token, as `storeTokens` does. */
export function writeTokenCookie(): void {
  const token = getAccessToken();
  if (token !== null) setTokenCookie(token);
}

/** The `sub` claim of an access token: the user it stands for, or null. */
export function tokenSubject(token: string): string | null {
  const sub = jwtClaims(token)?.sub;
  return typeof sub === "string" && sub !== "" ? sub : null;
}

export function clearTokens(): void {
  endSession();
}

/** The `exp` claim of a JWT, read without verifying it; null when unreadable. */
export function readTokenExpiry(token: string): number | null {
  const exp = jwtClaims(token)?.exp;
  return typeof exp === "number" && exp !== 0 ? exp : null;
}

function refreshDue(token: string): boolean {
  const exp = readTokenExpiry(token);
  return exp === null || exp - Date.now() / 1000 < REFRESH_MARGIN_SECONDS;
}

/** An access token good for at least five more minutes, or null. */
export async function ensureFreshToken(): Promise<string | null> {
  const token = getAccessToken();
  if (token === null) return null;
  if (!refreshDue(token)) return token;
  // Shares the API client's renewal: one request in flight for the page.
  return silentRefresh();
}

function subscribeStorage(onChange: () => void): () => void {
  window.addEventListener("storage", onChange);
  return () => window.removeEventListener("storage", onChange);
}

export function useHasAuthToken(): boolean {
  return useSyncExternalStore(
    subscribeStorage,
    () => getAccessToken() !== null,
    () => false,
  );
}

const neverChanges = () => () => {};

export function useClientHydrated(): boolean {
  return useSyncExternalStore(
    neverChanges,
    () => true,
    () => false,
  );
}

export interface MetadataAccess {
  getMetadata(key: string): Promise<string>;
  setMetadata(key: string, value: string): Promise<void>;
}

interface AccountInfo {
  has_name?: boolean;
  first_name?: string | null;
  user_region?: string | null;
}

// The local store is loaded on first use so this hook stays cheap for pages
// that never reach it.
const loadMetadata = (): Promise<MetadataAccess> => import("./storage/metadata.ts");

/** Whether the user has finished onboarding, mirrored between web storage and the local store. */
export function useOnboardingDone(metadata: () => Promise<MetadataAccess> = loadMetadata): boolean {
  const [done, setDone] = useState(() => readKey(ONBOARDING_KEY) === "1");

  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    void (async () => {
      try {
        const store = await metadata();
        const stored = await store.getMetadata("onboarding_done");
        if (!live) return;
        if (stored === "1" && !done) {
          writeKey(ONBOARDING_KEY, "1");
          setDone(true);
        } else if (stored !== "1" && done) {
          await store.setMetadata("onboarding_done", "1");
        }
      } catch {
        // the local store is optional here
      }
    })();
    return () => {
      live = false;
    };
  }, [done, metadata]);

  useEffect(() => {
    const token = getAccessToken();
    if (done || token === null) return;
    let live = true;
    void (async () => {
      try {
        const response = await baseFetch("/api/user/me", { headers: { authorization: `Bearer ${token}` } });
        if (!response.ok) return;
        const account = (await response.json()) as AccountInfo;
        if (!live || account.has_name !== true) return;
        writeKey(ONBOARDING_KEY, "1");
        const store = await metadata().catch(() => null);
        const writes: Promise<unknown>[] = [];
        if (store) {
          writes.push(store.setMetadata("onboarding_done", "1"));
          if (account.first_name) writes.push(store.setMetadata("user_name", account.first_name));
          if (account.user_region) {
            writes.push(store.setMetadata("civic_location", JSON.stringify({ country: account.user_region })));
          }
        }
        await Promise.allSettled(writes);
        if (live) setDone(true);
      } catch {
        // quietly stay "not done"; the next mount asks again
      }
    })();
    return () => {
      live = false;
    };
  }, [done, metadata]);

  return done;
}
