// The connections page: which outside services are connected, a way to
// connect each through its provider's sign-in address, and to disconnect.
import { useEffect, useState } from "react";
import { Link } from "react-router";
import { apiFetch } from "../../lib/api-client.ts";
import { beginConnectFlow, stateOfAddress } from "../../lib/connect-flow.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import { badgeOf, BUILT_IN_TOOLS, PROVIDERS, type Provider, type ProviderStatus } from "./providers.ts";

type Statuses = Record<string, ProviderStatus>;

async function jsonOrNull<T>(path: string): Promise<T | null> {
  try {
    const response = await apiFetch(path);
    return response.ok ? ((await response.json()) as T) : null;
  } catch {
    return null;
  }
}

function Mark({ provider, dim }: { provider: Provider; dim: boolean }) {
  const dark = provider.mark.color === "#ffffff";
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true" className={dim ? "opacity-50" : ""}>
      <rect width="24" height="24" rx="6" fill={provider.mark.color} />
      <text x="12" y="16" textAnchor="middle" fontSize="11" fontWeight="700" fill={dark ? "#000" : "#fff"}>
        {provider.mark.letters}
      </text>
    </svg>
  );
}

function ProviderList() {
  const t = useTranslations("connect");
  const [loaded, setLoaded] = useState(false);
  const [urls, setUrls] = useState<Record<string, string>>({});
  const [statuses, setStatuses] = useState<Statuses>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void Promise.all([
      jsonOrNull<Record<string, unknown>>("/api/integrations/oauth-urls"),
      Promise.all(PROVIDERS.map((p) => jsonOrNull<ProviderStatus>(p.statusPath))),
    ])
      .then(([map, answers]) => {
        if (!live) return;
        const addresses: Record<string, string> = {};
        for (const [id, url] of Object.entries(map ?? {})) if (typeof url === "string" && url) addresses[id] = url;
        setUrls(addresses);
        setStatuses(
          Object.fromEntries(
            PROVIDERS.map((p, i) => [p.id, answers[i]?.connected === true ? answers[i]! : { connected: false }]),
          ),
        );
      })
      .catch(() => {})
      .finally(() => {
        if (live) setLoaded(true);
      });
    return () => {
      live = false;
    };
  }, []);

  const disconnect = async (provider: Provider) => {
    setBusy(provider.id);
    setFailed(null);
    try {
      const response = await apiFetch(`/api/integrations/${provider.id}/disconnect`, { method: "DELETE" });
      // A refused disconnect keeps the provider connected and says so.
      if (response.ok) setStatuses((s) => ({ ...s, [provider.id]: { connected: false } }));
      else setFailed(provider.id);
    } catch {
      setFailed(provider.id);
    } finally {
      setBusy(null);
    }
  };

  if (!loaded) {
    return (
      <div aria-busy="true" aria-label={t("loading")} className="space-y-3">
        {Array.from({ length: 6 }, (_, i) => (
          <div key={i} className="h-24 animate-pulse rounded-2xl border border-white/10 bg-white/[0.03]" />
        ))}
      </div>
    );
  }
  const connectedCount = PROVIDERS.filter((p) => statuses[p.id]?.connected).length;
  const failedProvider = PROVIDERS.find((p) => p.id === failed);
  return (
    <>
      {connectedCount > 0 && (
        <p className="mb-3 text-sm text-zinc-300">{t("connectedCount", { count: connectedCount })}</p>
      )}
      {failedProvider && (
        <p role="alert" className="mb-3 text-sm text-red-300">
          {t("disconnectFailed", { name: failedProvider.name })}
        </p>
      )}
      <ul className="space-y-3">
        {PROVIDERS.map((p) => {
          const status = statuses[p.id] ?? { connected: false };
          const url = urls[p.id];
          return (
            <li
              key={p.id}
              data-provider={p.id}
              className={`flex items-center gap-4 rounded-2xl border p-4 ${status.connected ? "border-white/25 bg-white/[0.06]" : "border-white/10 bg-white/[0.02]"}`}
            >
              <Mark provider={p} dim={!status.connected} />
              <div className="min-w-0 flex-1">
                <div className="flex flex-wrap items-center gap-2">
                  <h3 className="text-sm font-medium text-white">{p.name}</h3>
                  {status.connected && (
                    <span className="rounded-full bg-emerald-400/15 px-2 py-0.5 text-[11px] text-emerald-300">
                      {badgeOf(status, t("connected"))}
                    </span>
                  )}
                </div>
                <p className="truncate text-xs text-zinc-400">{t(`${p.id}Tagline`)}</p>
                <ul className="mt-2 flex flex-wrap gap-1.5">
                  {[0, 1, 2].map((n) => (
                    <li key={n} className="rounded-full border border-white/10 px-2 py-0.5 text-[11px] text-zinc-300">
                      {t(`${p.id}Scope${n}`)}
                    </li>
                  ))}
                </ul>
              </div>
              <div className="shrink-0">
                {status.connected ? (
                  <button
                    type="button"
                    aria-label={busy === p.id ? undefined : t("disconnectLabel", { name: p.name })}
                    disabled={busy === p.id}
                    onClick={() => void disconnect(p)}
                    className="rounded-lg border border-white/20 px-3 py-1.5 text-xs text-zinc-200 hover:text-white disabled:opacity-50"
                  >
                    {busy === p.id ? t("disconnecting") : t("disconnect")}
                  </button>
                ) : url ? (
                  <a
                    href={url}
                    aria-label={t("connectLabel", { name: p.name })}
                    onClick={() => beginConnectFlow(p.id, stateOfAddress(url))}
                    className="rounded-lg bg-white px-3 py-1.5 text-xs font-medium text-black hover:bg-zinc-200"
                  >
                    {t("connect")}
                  </a>
                ) : (
                  <span className="text-xs text-zinc-400">{t("comingSoon")}</span>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </>
  );
}

export default function IntegrationsPage() {
  const t = useTranslations("connect");
  const signedIn = useHasAuthToken() && getAccessToken() !== null;
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-2xl">
        <h1 className="text-2xl font-semibold text-white">{t("heading")}</h1>
        <p className="mt-2 mb-8 text-sm text-zinc-300">{t("intro")}</p>
        {signedIn ? (
          <ProviderList />
        ) : (
          <p className="text-sm text-zinc-300">
            {t.rich("signInPrompt", {
              link: (chunks: React.ReactNode) => (
                <Link to="/signin" className="text-white underline">
                  {chunks}
                </Link>
              ),
            })}
          </p>
        )}
        <h2 className="mt-12 mb-4 text-sm font-medium text-white">{t("builtInHeading")}</h2>
        <ul className="grid grid-cols-2 gap-3 sm:grid-cols-3">
          {BUILT_IN_TOOLS.map((tool) => (
            <li key={tool} className="rounded-xl border border-white/10 bg-white/[0.02] p-3">
              <p className="text-sm text-white">{t(`${tool}Name`)}</p>
              <p className="text-xs text-zinc-400">{t(`${tool}Desc`)}</p>
            </li>
          ))}
        </ul>
        <p className="mt-10 text-xs text-zinc-400">{t("footer")}</p>
      </div>
    </main>
  );
}
