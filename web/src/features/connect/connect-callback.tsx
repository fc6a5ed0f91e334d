// Where a provider's authorization, or the bank link's hosted page, sends the
// browser back: the result goes to the main service, and only for a flow this
// page started (the provider and the `state` kept when Connect was pressed).
import { useEffect, useMemo, useRef, useState } from "react";
import { Link, useParams, useSearchParams } from "react-router";
import { baseFetch } from "../../lib/api-client.ts";
import { BANK_LINK_HOST } from "../../lib/build-config.ts";
import { beginBankLinkFlow, takeConnectFlow } from "../../lib/connect-flow.ts";
import { useTranslations, type Translator } from "../../lib/i18n.tsx";
import { useOAuthCallbackGate } from "../../lib/oauth-gate.ts";
import { getAccessToken, useClientHydrated, useHasAuthToken } from "../../lib/token-store.ts";
import IntegrationsPage from "./connect-page.tsx";
import { CONNECT_CALLBACKS, mapErrorFor, type CallbackRow } from "./callbacks.ts";

const REDIRECT_MS = 1200;
const TIME_LIMIT_MS = 10_000;

function bearer(): Record<string, string> {
  const token = getAccessToken();
  return token ? { authorization: `Bearer ${token}` } : {};
}

/** The full page load after a connection (tests watch it). */
export const leavePage = {
  go(address: string) {
    window.location.assign(address);
  },
};

function leaveFor(address: string) {
  setTimeout(() => leavePage.go(address), REDIRECT_MS);
}

function Spinner({ large = false }: { large?: boolean }) {
  const size = large ? "h-10 w-10" : "h-6 w-6";
  return (
    <div
      aria-hidden="true"
      className={`${size} animate-spin rounded-full border-2 border-white/20 border-t-white/70`}
    />
  );
}

function Card({ children }: { children: React.ReactNode }) {
  return (
    <main className="flex min-h-screen items-center justify-center bg-black px-6 text-center text-zinc-200">
      <div className="flex max-w-sm flex-col items-center gap-4">{children}</div>
    </main>
  );
}

function BackToConnections({ t }: { t: Translator }) {
  return (
    <Link to="/connect" className="text-sm text-white underline">
      {t("backToConnections")}
    </Link>
  );
}

/** The tick, what got connected, and the note that the page moves on. */
function Connected({ t, text }: { t: Translator; text: string }) {
  return (
    <div role="status" className="flex flex-col items-center gap-2">
      <p aria-hidden="true" className="text-3xl text-emerald-300">
        ✓
      </p>
      <p className="text-white">{text}</p>
      <p className="text-sm text-zinc-400">{t("redirecting")}</p>
    </div>
  );
}

type Exchange = { kind: "success" } | { kind: "error"; message: string } | null;

function OAuthCallback({ callback }: { callback: CallbackRow }) {
  const t = useTranslations("connectCallback");
  const [params] = useSearchParams();
  const mapError = useMemo(() => mapErrorFor(callback, t), [callback, t]);
  const gate = useOAuthCallbackGate(params, mapError);
  const [exchange, setExchange] = useState<Exchange>(null);
  const started = useRef(false);
  const { provider } = callback;
  const failure = t(`${provider}.failure`);
  const state = params.get("state");

  useEffect(() => {
    if (started.current || gate.blocked || !gate.code) return;
    if (callback.layout !== "page" && !gate.token) return;
    started.current = true;
    void (async () => {
      // A return this page did not ask for (a crafted link) exchanges nothing.
      if (!takeConnectFlow(provider, state ?? "")) {
        setExchange({ kind: "error", message: failure });
        return;
      }
      try {
        const response = await baseFetch(`/api/connect/${provider}`, {
          method: "POST",
          headers: { "content-type": "application/json", ...bearer() },
          body: JSON.stringify({ code: gate.code, state }),
          signal: AbortSignal.timeout(TIME_LIMIT_MS),
        });
        if (!response.ok) {
          const body = (await response.json().catch(() => null)) as { error?: unknown } | null;
          throw new Error(
            typeof body?.error === "string" ? body.error : t("requestFailed", { status: response.status }),
          );
        }
        setExchange({ kind: "success" });
        leaveFor(callback.afterSuccess);
      } catch (error) {
        setExchange({ kind: "error", message: error instanceof Error && error.message ? error.message : failure });
      }
    })();
  }, [gate.blocked, gate.code, gate.token, callback, provider, state, failure, t]);

  const status: Exchange | { kind: "loading" } = gate.blocked
    ? { kind: "error", message: gate.errorMessage }
    : (exchange ?? { kind: "loading" });

  if (callback.layout === "page") {
    return (
      <main className="min-h-screen bg-black px-6 text-zinc-200">
        <Link to="/" className="inline-block pt-6">
          <img src="/orva-logo.svg" alt="Orva" width={48} />
        </Link>
        <div className="flex min-h-[70vh] flex-col items-center justify-center gap-4 text-center">
          {status.kind === "error" ? (
            <div role="alert" className="flex flex-col items-center gap-3">
              <p className="text-xs tracking-wide text-zinc-400 uppercase">{t("connectionFailed")}</p>
              <h1 className="text-2xl font-semibold text-white">{t("somethingWrong")}</h1>
              <p className="text-sm text-zinc-300">{status.message}</p>
              <Link to="/talk" className="mt-2 rounded-lg bg-white px-4 py-2 text-sm font-medium text-black">
                {t("backToOrva")}
              </Link>
            </div>
          ) : (
            <>
              <Spinner large />
              <p role="status">{t(`${provider}.loading`)}</p>
            </>
          )}
        </div>
      </main>
    );
  }
  return (
    <Card>
      {status.kind === "loading" && (
        <>
          <Spinner />
          <p role="status">{t(`${provider}.loading`)}</p>
        </>
      )}
      {status.kind === "success" && <Connected t={t} text={t(`${provider}.success`)} />}
      {status.kind === "error" && (
        <>
          <p role="alert" className="text-red-300">
            {status.message}
          </p>
          <BackToConnections t={t} />
        </>
      )}
    </Card>
  );
}

type BankState =
  | { kind: "init" }
  | { kind: "exchanging" }
  | { kind: "ready"; linkToken: string }
  | { kind: "success" }
  | { kind: "error"; message: string };

function BankLinkCallback() {
  const t = useTranslations("connectCallback");
  const [params] = useSearchParams();
  const publicToken = params.get("public_token");
  const hydrated = useClientHydrated();
  const hasToken = useHasAuthToken();
  const notSignedIn = hydrated && !hasToken;
  const [state, setState] = useState<BankState>(publicToken ? { kind: "exchanging" } : { kind: "init" });
  const started = useRef(false);

  useEffect(() => {
    if (started.current || notSignedIn || !getAccessToken()) return;
    started.current = true;
    void (async () => {
      if (publicToken) {
        // Only a bank link this page opened may be finished here.
        if (!takeConnectFlow("plaid", null)) {
          setState({ kind: "error", message: t("plaidFailed") });
          return;
        }
        try {
          const response = await baseFetch(`/api/connect/plaid?public_token=${encodeURIComponent(publicToken)}`, {
            headers: bearer(),
            signal: AbortSignal.timeout(TIME_LIMIT_MS),
          });
          if (!response.ok) throw new Error("refused");
          await response.json();
          setState({ kind: "success" });
          leaveFor("/talk");
        } catch {
          setState({ kind: "error", message: t("plaidFailed") });
        }
        return;
      }
      try {
        const response = await baseFetch("/api/connect/plaid", {
          method: "POST",
          headers: { "content-type": "application/json", ...bearer() },
          signal: AbortSignal.timeout(TIME_LIMIT_MS),
        });
        const body = response.ok ? ((await response.json()) as { link_token?: unknown }) : null;
        if (typeof body?.link_token !== "string" || body.link_token === "") throw new Error("no link token");
        setState({ kind: "ready", linkToken: body.link_token });
      } catch {
        setState({ kind: "error", message: t("plaidInitFailed") });
      }
    })();
  }, [notSignedIn, publicToken, t]);

  const shown: BankState = notSignedIn ? { kind: "error", message: t("plaidNotSignedIn") } : state;
  const openLink = (linkToken: string) => {
    beginBankLinkFlow();
    const here = `${window.location.origin}${window.location.pathname}`;
    leavePage.go(
      `${BANK_LINK_HOST}/link/v2/stable/link.html?token=${linkToken}&redirect_uri=${encodeURIComponent(here)}`,
    );
  };

  return (
    <Card>
      {(shown.kind === "init" || shown.kind === "exchanging") && (
        <>
          <Spinner />
          <p role="status">{shown.kind === "init" ? t("plaidPreparing") : t("plaidConnecting")}</p>
        </>
      )}
      {shown.kind === "ready" && (
        <>
          <p>{t("plaidReady")}</p>
          <button
            type="button"
            onClick={() => openLink(shown.linkToken)}
            className="rounded-lg bg-white px-4 py-2 text-sm font-medium text-black hover:bg-zinc-200"
          >
            {t("plaidConnect")}
          </button>
          <BackToConnections t={t} />
        </>
      )}
      {shown.kind === "success" && <Connected t={t} text={t("plaidSuccess")} />}
      {shown.kind === "error" && (
        <>
          <p role="alert" className="text-red-300">
            {shown.message}
          </p>
          <BackToConnections t={t} />
        </>
      )}
    </Card>
  );
}

export default function ConnectCallback() {
  const { provider = "" } = useParams();
  if (provider === "plaid") return <BankLinkCallback />;
  const callback = CONNECT_CALLBACKS.find((c) => c.provider === provider);
  return callback ? <OAuthCallback key={provider} callback={callback} /> : <IntegrationsPage />;
}
