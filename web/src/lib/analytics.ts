import { baseFetch } from "./api-client.ts";
import { randomUuid } from "./random-uuid.ts";
import { readKey } from "./session-keys.ts";
import { ensureFreshToken } from "./token-store.ts";

export interface AnalyticsEvent {
  session_id: string;
  name: string;
  properties: Record<string, unknown>;
}

const SESSION_KEY = "orva_session_id";
const ANALYTICS_SETTING_KEY = "orva_analytics";

let sessionId: string | null = null;

function sessionStore(): Storage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

/** The tab's id: kept in session storage, cached for the life of the page. */
export function getSessionId(): string {
  if (sessionId !== null) return sessionId;
  const store = sessionStore();
  let id: string | null = null;
  try {
    id = store?.getItem(SESSION_KEY) ?? null;
    if (!id) {
      id = randomUuid();
      store?.setItem(SESSION_KEY, id);
    }
  } catch {
    id = id || randomUuid();
  }
  sessionId = id;
  return id;
}

/** Same key, read afresh each time; "" without session storage. */
export function getTabSessionId(): string {
  const store = sessionStore();
  if (!store) return "";
  try {
    let id = store.getItem(SESSION_KEY);
    if (!id) {
      id = randomUuid();
      store.setItem(SESSION_KEY, id);
    }
    return id;
  } catch {
    return "";
  }
}

/** The account page's "Share usage data" switch: on unless stored as something other than "true". */
function analyticsAllowed(): boolean {
  const setting = readKey(ANALYTICS_SETTING_KEY);
  return setting === null || setting === "true";
}

/** Fire-and-forget: never delays or fails the caller. */
export function track(name: string, properties: Record<string, unknown> = {}): void {
  if (!analyticsAllowed()) return;
  const event: AnalyticsEvent = { session_id: getSessionId(), name, properties };
  void send(event).catch(() => {});
}

async function send(event: AnalyticsEvent): Promise<void> {
  const token = await ensureFreshToken();
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await baseFetch("/api/events", {
    method: "POST",
    headers,
    body: JSON.stringify(event),
    keepalive: true,
  });
  response.body?.cancel().catch(() => {});
}
