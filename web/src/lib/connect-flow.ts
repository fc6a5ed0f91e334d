// A connection this page started: the provider and the `state` of its
// authorize address, kept in sessionStorage until the provider sends the
// browser back. A callback that finds no matching flow was not asked for.
const FLOW_KEY = "orva_connect_flow";

interface PendingFlow {
  provider: string;
  state: string;
}

function read(): PendingFlow | null {
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(FLOW_KEY) ?? "null");
    if (value === null || typeof value !== "object") return null;
    const { provider, state } = value as Record<string, unknown>;
    return typeof provider === "string" && typeof state === "string" ? { provider, state } : null;
  } catch {
    return null;
  }
}

/** The `state` parameter of an authorize address; empty when it has none or does not parse. */
export function stateOfAddress(authorizeUrl: string): string {
  try {
    return new URL(authorizeUrl, window.location.href).searchParams.get("state") ?? "";
  } catch {
    return "";
  }
}

/** Records the flow about to leave; an empty `state` binds nothing, and its return is refused. */
export function beginConnectFlow(provider: string, state: string): void {
  try {
    sessionStorage.setItem(FLOW_KEY, JSON.stringify({ provider, state }));
  } catch {
    // without sessionStorage no return can be matched
  }
}

/** The bank link carries no state of ours back: its pending flow is matched by the provider alone. */
export function beginBankLinkFlow(): void {
  beginConnectFlow("plaid", "bank-link");
}

/**
 * Whether a return for `provider` with `state` belongs to the flow this page started. The flow is
 * used up either way. For the bank link `state` is null: only the provider is matched.
 */
export function takeConnectFlow(provider: string, state: string | null): boolean {
  const flow = read();
  try {
    sessionStorage.removeItem(FLOW_KEY);
  } catch {
    // nothing stored to forget
  }
  if (flow === null || flow.provider !== provider || flow.state === "") return false;
  return state === null || state === flow.state;
}
