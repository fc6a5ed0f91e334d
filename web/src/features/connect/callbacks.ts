// The providers a callback page can return from, and how each reads a refusal.
import type { MapOAuthError } from "../../lib/oauth-gate.ts";
import type { Translator } from "../../lib/i18n.tsx";

export interface CallbackRow {
  provider: string;
  afterSuccess: "/connect" | "/talk";
  gate: "simple" | "verbose";
  layout: "card" | "page";
}

const row = (provider: string, gate: CallbackRow["gate"], layout: CallbackRow["layout"] = "card"): CallbackRow => ({
  provider,
  afterSuccess: layout === "page" ? "/talk" : "/connect",
  gate,
  layout,
});

export const CONNECT_CALLBACKS: readonly CallbackRow[] = [
  row("google", "simple"),
  row("github", "simple"),
  row("microsoft", "simple"),
  row("strava", "simple"),
  row("spotify", "verbose"),
  row("slack", "verbose"),
  row("notion", "verbose"),
  row("linear", "verbose"),
  row("todoist", "verbose"),
  row("gmail", "verbose", "page"),
  row("drive", "verbose", "page"),
];

/** What a provider's return says went wrong, in the row's own manner; null when nothing did. */
export function mapErrorFor(callback: CallbackRow, t: Translator): MapOAuthError {
  const label = t(`${callback.provider}.label`);
  if (callback.gate === "simple") {
    return (error, code) => (error ? error : code ? null : t("cancelled"));
  }
  return (error, code) => {
    if (error === "access_denied") return t("declined", { hint: t(`${callback.provider}.declineHint`) }).trim();
    if (error) return t("providerError", { label, error });
    return code ? null : t("noCode", { label });
  };
}
