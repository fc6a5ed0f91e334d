// The session is three web-storage keys plus a mirror cookie. Every reader and
// writer goes through these guards so that a missing or refusing storage
// (rendering outside a browser, privacy modes) reads as "no token".

export const ACCESS_TOKEN_KEY = "orva_token";
export const REFRESH_TOKEN_KEY = "orva_refresh_token";
export const VELMI_TOKEN_KEY = "velmi_token";
export const TOKEN_COOKIE = "orva_token";

const COOKIE_TAIL = "; path=/; SameSite=Strict; Secure; max-age=2592000";
const COOKIE_EXPIRED = "=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT";

export function readKey(key: string): string | null {
  try {
    if (typeof localStorage === "undefined") return null;
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    if (typeof localStorage !== "undefined") localStorage.setItem(key, value);
  } catch {
    // storage refused: the session simply is not kept
  }
}

export function removeKey(key: string): void {
  try {
    if (typeof localStorage !== "undefined") localStorage.removeItem(key);
  } catch {
    // nothing to remove from a storage we cannot reach
  }
}

export function setTokenCookie(accessToken: string): void {
  if (typeof document === "undefined") return;
  document.cookie = `${TOKEN_COOKIE}=${accessToken}${COOKIE_TAIL}`;
}

function expireTokenCookie(): void {
  if (typeof document === "undefined") return;
  document.cookie = `${TOKEN_COOKIE}${COOKIE_EXPIRED}`;
}

/** Tells every listener in this tab that the session keys changed. */
function announceSessionChange(): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new Event("storage"));
}

/**
 * The one way a session is kept, after a sign-in and after either renewal:
 * the access token (and the refresh token when one is given), the mirror
 * cookie, then the change signal.
 */
export function saveSession(accessToken: string, refreshToken?: string): void {
  writeKey(ACCESS_TOKEN_KEY, accessToken);
  if (refreshToken !== undefined) writeKey(REFRESH_TOKEN_KEY, refreshToken);
  setTokenCookie(accessToken);
  announceSessionChange();
}

/** The two session keys alone: no cookie, no change signal (the sign-in page's e-mail link). */
export function writeSessionQuietly(accessToken: string, refreshToken: string): void {
  writeKey(ACCESS_TOKEN_KEY, accessToken);
  writeKey(REFRESH_TOKEN_KEY, refreshToken);
}

/** The one way a session ends: sign-out or a refused renewal. */
export function endSession(): void {
  removeKey(ACCESS_TOKEN_KEY);
  removeKey(REFRESH_TOKEN_KEY);
  removeKey(VELMI_TOKEN_KEY);
  expireTokenCookie();
  announceSessionChange();
}

/** A token the service refused: the three keys go and the page is told; nothing here ever throws. */
export function forgetRejectedSession(): void {
  try {
    removeKey(ACCESS_TOKEN_KEY);
    removeKey(REFRESH_TOKEN_KEY);
    removeKey(VELMI_TOKEN_KEY);
    announceSessionChange();
  } catch {
    // the caller goes on all the same
  }
}
