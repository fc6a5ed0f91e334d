// Whether a provider's return to a callback page may go on to the exchange.
import { getAccessToken, useClientHydrated, useHasAuthToken } from "./token-store.ts";

export const NOT_SIGNED_IN = "Not signed in. Please sign in and try again.";

export interface OAuthGate {
  blocked: boolean;
  errorMessage: string;
  code: string | null;
  token: string | null;
}

export type MapOAuthError = (error: string | null, code: string | null) => string | null;

export function useOAuthCallbackGate(params: URLSearchParams, mapError: MapOAuthError): OAuthGate {
  const hydrated = useClientHydrated();
  const hasToken = useHasAuthToken();
  const code = params.get("code");
  const errorText = mapError(params.get("error"), code);
  const notSignedIn = hydrated && !hasToken && !errorText ? NOT_SIGNED_IN : null;
  return {
    blocked: Boolean(errorText || notSignedIn),
    errorMessage: errorText || notSignedIn || "",
    code,
    token: getAccessToken(),
  };
}
