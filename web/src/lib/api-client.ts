import { isDesktopShell } from "./bridge.ts";
import {
  DEFINE_API_BASE,
  ENV_API_BASE,
  IS_DEV,
  PRODUCTION_API_BASE,
  VELMI_BASE,
  stripTrailingSlash,
} from "./build-config.ts";
import {
  ACCESS_TOKEN_KEY,
  REFRESH_TOKEN_KEY,
  VELMI_TOKEN_KEY,
  endSession,
  readKey,
  saveSession,
} from "./session-keys.ts";

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

export interface ApiBaseInputs {
  defineBase?: string;
  envApiBase?: string;
  isDev?: boolean;
  isDesktopShell?: boolean;
  /** The main service's release address, used inside the shell. */
  productionBase?: string;
}

const DEV_SERVICE_BASE = "http://localhost:8080";

export function resolveApiBase(inputs: ApiBaseInputs): string {
  const chosen = inputs.defineBase
    ? inputs.defineBase
    : inputs.envApiBase
      ? inputs.envApiBase
      : inputs.isDev
        ? DEV_SERVICE_BASE
        : inputs.isDesktopShell
          ? (inputs.productionBase ?? PRODUCTION_API_BASE)
          : "";
  return stripTrailingSlash(chosen);
}

/** Fixed for the life of the page. */
export const API_BASE: string = resolveApiBase({
  defineBase: DEFINE_API_BASE,
  envApiBase: ENV_API_BASE,
  isDev: IS_DEV,
  isDesktopShell: isDesktopShell(),
});

export class ApiError extends Error {
  readonly status: number;
  readonly body: string;

  constructor(status: number, body: string) {
    super(`${status}: ${body.slice(0, 200)}`);
    this.name = "ApiError";
    this.status = status;
    this.body = body;
  }
}

/** Page paths answered by the sister service, with their path there. */
export const VELMI_ROUTES: Readonly<Record<string, string>> = {
  "/api/permits/apply": "/permits",
  "/api/permits/applications": "/permits/applications",
  "/api/users/me": "/users/me",
  "/api/auth/velmi": "/auth/firebase-login",
};
const VELMI_PREFIXES = ["/api/permits/", "/api/public/"];
const VELMI_EXCHANGE = "/api/auth/velmi";

function splitQuery(path: string): [string, string] {
  const at = path.indexOf("?");
  return at < 0 ? [path, ""] : [path.slice(0, at), path.slice(at)];
}

function isVelmiPath(path: string): boolean {
  const [bare] = splitQuery(path);
  return bare in VELMI_ROUTES || VELMI_PREFIXES.some((prefix) => bare.startsWith(prefix));
}

function stripApiPrefix(path: string): string {
  return path.startsWith("/api/") ? path.slice(4) : path;
}

/** The bare request: address plus path mapping, nothing else. */
export function baseFetch(path: string, init?: RequestInit): Promise<Response> {
  const mapped = API_BASE ? stripApiPrefix(path) : path;
  return fetch(API_BASE + mapped, init);
}

function withBearer(headers: HeadersInit | undefined, token: string | null, name = "authorization"): Headers {
  const merged = new Headers(headers);
  if (token) merged.set(name, `Bearer ${token}`);
  return merged;
}

function discardBody(response: Response): void {
  response.body?.cancel().catch(() => {});
}

// One renewal in flight for the whole page: the API client's 401 road and the
// token store's proactive road share it, so a service that rotates single-use
// refresh tokens never sees the same one twice.
let refreshInFlight: Promise<string | null> | null = null;

/** Renews the access token once for every concurrent caller; null when it could not. */
export function silentRefresh(): Promise<string | null> {
  if (refreshInFlight) return refreshInFlight;
  const refreshToken = readKey(REFRESH_TOKEN_KEY);
  if (!refreshToken) return Promise.resolve(null);
  const flight = renew(refreshToken).finally(() => {
    if (refreshInFlight === flight) refreshInFlight = null;
  });
  refreshInFlight = flight;
  return flight;
}

const REFUSAL_STATUSES = new Set([400, 401, 403]);

async function renew(refreshToken: string): Promise<string | null> {
  let response: Response;
  try {
    response = await fetch(`${API_BASE}/auth/refresh`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: refreshToken }),
    });
  } catch {
    return null; // offline: keep the session, a later call tries again
  }
  // A sign-in or sign-out while this was in flight owns the storage now.
  const superseded = readKey(REFRESH_TOKEN_KEY) !== refreshToken;
  if (!response.ok) {
    discardBody(response);
    if (superseded) return readKey(ACCESS_TOKEN_KEY);
    // Only a refusal of the refresh token ends the session; a failing
    // service (5xx, 429...) must not sign the user out.
    if (REFUSAL_STATUSES.has(response.status)) endSession();
    return null;
  }
  try {
    const pair = (await response.json()) as Partial<TokenPair>;
    if (typeof pair.access_token !== "string" || pair.access_token === "") return null;
    if (superseded) return readKey(ACCESS_TOKEN_KEY);
    saveSession(pair.access_token, typeof pair.refresh_token === "string" ? pair.refresh_token : undefined);
    return pair.access_token;
  } catch {
    return null;
  }
}

/** The authenticated request; hands back any status, rejects only on network failure. */
export async function apiFetch(path: string, init: RequestInit = {}): Promise<Response> {
  if (isVelmiPath(path)) return velmiFetch(path, init);
  const url = API_BASE + stripApiPrefix(path);
  const send = (token: string | null) => fetch(url, { ...init, headers: withBearer(init.headers, token) });

  const first = await send(readKey(ACCESS_TOKEN_KEY));
  if (first.status !== 401) return first;

  console.warn("[talk] api 401 — attempting silent refresh", {
    path,
    hadToken: readKey(ACCESS_TOKEN_KEY) !== null,
  });
  const fresh = await silentRefresh();
  if (fresh) {
    console.info("[talk] api refreshed — retrying once", { path });
    discardBody(first);
    return send(fresh);
  }
  console.warn("[talk] api refresh failed (token cleared / no refresh token) — returning 401", { path });
  return first;
}

function velmiTarget(mappedPath: string): { url: string; trusted: boolean } {
  const url = VELMI_BASE + mappedPath;
  try {
    const base = new URL(VELMI_BASE);
    const target = new URL(url);
    // Tokens go only to the sister service's own configured origin.
    const trusted = (base.protocol === "https:" || base.protocol === "http:") && target.origin === base.origin;
    return { url, trusted };
  } catch {
    return { url, trusted: false };
  }
}

/** The sister service's road: its own address, its own token, no renewal. */
export async function velmiFetch(path: string, init: RequestInit = {}): Promise<Response> {
  const [bare, query] = splitQuery(path);
  if (bare === VELMI_EXCHANGE) return velmiExchange(query, init);

  const mapped = (VELMI_ROUTES[bare] ?? bare.slice(4)) + query;
  const { url, trusted } = velmiTarget(mapped);
  const token = readKey(VELMI_TOKEN_KEY) ?? readKey(ACCESS_TOKEN_KEY);
  return fetch(url, { ...init, headers: withBearer(init.headers, trusted ? token : null, "Authorization") });
}

interface ExchangeFields {
  id_token?: unknown;
  first_name?: unknown;
  last_name?: unknown;
}

async function velmiExchange(query: string, init: RequestInit): Promise<Response> {
  const fields = (init.body == null ? {} : JSON.parse(String(init.body))) as ExchangeFields;
  const { url } = velmiTarget(VELMI_ROUTES[VELMI_EXCHANGE] + query);
  const reply = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ token: fields.id_token, firstName: fields.first_name, lastName: fields.last_name }),
    signal: init.signal,
  });
  if (!reply.ok) return reply;
  let parsed: { token?: unknown; user?: unknown } = {};
  try {
    parsed = await reply.json();
  } catch {
    // not JSON: the answer carries no fields
  }
  const bodyless = reply.status === 204 || reply.status === 205;
  return new Response(bodyless ? null : JSON.stringify({ access_token: parsed.token, user: parsed.user }), {
    status: reply.status,
    headers: { "Content-Type": "application/json" },
  });
}

async function errorFrom(response: Response): Promise<ApiError> {
  let body = "";
  try {
    body = await response.text();
  } catch {
    // an unreadable body reads as the empty text
  }
  return new ApiError(response.status, body);
}

function jsonHeaders(own?: HeadersInit): Headers {
  const merged = new Headers({ "Content-Type": "application/json" });
  new Headers(own).forEach((value, name) => merged.set(name, value));
  return merged;
}

export async function apiGet<T = unknown>(path: string, init?: RequestInit): Promise<T> {
  const response = await apiFetch(path, init);
  if (!response.ok) throw await errorFrom(response);
  return (await response.json()) as T;
}

export async function apiPost<T = unknown>(path: string, body?: unknown, init?: RequestInit): Promise<T> {
  const response = await apiFetch(path, {
    ...init,
    method: "POST",
    headers: jsonHeaders(init?.headers),
    ...(body !== undefined ? { body: JSON.stringify(body) } : {}),
  });
  if (!response.ok) throw await errorFrom(response);
  return (await response.json()) as T;
}

export async function apiPatch<T = unknown>(path: string, body: unknown): Promise<T> {
  const response = await apiFetch(path, {
    method: "PATCH",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw await errorFrom(response);
  return (await response.json()) as T;
}

export async function apiDelete<T = unknown>(path: string, body?: unknown): Promise<T | undefined> {
  const response = await apiFetch(
    path,
    body !== undefined
      ? { method: "DELETE", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }
      : { method: "DELETE" },
  );
  if (!response.ok) throw await errorFrom(response);
  const text = await response.text();
  return text === "" ? undefined : (JSON.parse(text) as T);
}
