// The administrators' wallet console: the service's own account-based wallet,
// its action panels, the demo self-custody card and the offline demo.
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { ApiError } from "../../lib/api-client.ts";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { IdentityTab } from "../../lib/wallet/identity-tab.tsx";
import { dateTimeText, moneyText } from "../../lib/wallet/money-text.ts";
import { currencySymbol } from "./money.ts";
import { AddMoneyPanel, CashOutPanel, DisbursePanel, RequestPanel, SendPanel } from "./panels.tsx";
import { SelfCustodyCard } from "./self-custody-card.tsx";
import { loadWallet, type FiatTransaction, type FiatWallet } from "./wallet-api.ts";

const OfflinePaymentsSimulator = lazy(() =>
  import("./offline-sim/offline-payments-simulator.tsx").then((m) => ({ default: m.OfflinePaymentsSimulator })),
);

type Action = "send" | "receive" | "deposit" | "cashout" | "disburse" | "offline";

const kindText = (kind: string | undefined) => {
  const words = (kind ?? "").replace(/_/g, " ");
  return words.charAt(0).toUpperCase() + words.slice(1);
};

export default function AdminWallet() {
  const t = useTranslations("adminWallet");
  const locale = useLocale();
  const [action, setAction] = useState<Action>("send");
  const [tab, setTab] = useState<"wallet" | "cards">("wallet");
  const [wallet, setWallet] = useState<FiatWallet | null>(null);
  const [transactions, setTransactions] = useState<FiatTransaction[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");

  const reload = useCallback(() => {
    loadWallet()
      .then(({ wallet, transactions }) => {
        setWallet(wallet);
        setTransactions(transactions);
        setLoadError("");
      })
      .catch((e) => setLoadError(e instanceof ApiError ? String(e.status) : t("loadFailed")))
      .finally(() => setLoading(false));
  }, [t]);
  useEffect(reload, [reload]);

  if (loading) return <p className="p-6 text-sm text-zinc-300">{t("loadingWallet")}</p>;
  const shown = wallet ?? {};
  const symbol = currencySymbol(shown.currency);
  const toggle = (on: boolean) =>
    `flex-1 rounded-full px-4 py-1.5 text-sm ${on ? "bg-white text-black" : "text-zinc-300"}`;
  const actionButton = (on: boolean) =>
    `flex flex-col items-center gap-1 rounded-2xl border px-2 py-3 text-xs ${
      on ? "border-white bg-white text-black" : "border-white/10 text-white hover:bg-white/5"
    }`;
  const actions: [Action, string, string][] = [
    ["send", t("send"), "↗"],
    ["receive", t("request"), "↙"],
    ["deposit", t("addMoney"), "+"],
    ["cashout", t("cashOut"), "⤓"],
  ];
  const panelProps = { wallet: shown, onDone: reload };

  return (
    <div className="mx-auto w-full max-w-md space-y-4 text-white">
      {loadError && (
        <p role="alert" className="text-sm text-amber-300">
          {t("error", { msg: loadError })}
        </p>
      )}
      <div className="flex gap-1 rounded-full border border-white/10 p-1" role="group">
        <button
          type="button"
          aria-pressed={tab === "wallet"}
          className={toggle(tab === "wallet")}
          onClick={() => setTab("wallet")}
        >
          {t("cash")}
        </button>
        <button
          type="button"
          aria-pressed={tab === "cards"}
          className={toggle(tab === "cards")}
          onClick={() => setTab("cards")}
        >
          {t("identity")}
        </button>
      </div>
      {tab === "cards" ? (
        <IdentityTab />
      ) : action === "offline" ? (
        <div className="space-y-4">
          <button type="button" onClick={() => setAction("send")} className="text-sm text-zinc-200 hover:text-white">
            {`← ${t("backToWallet")}`}
          </button>
          <Suspense fallback={null}>
            <OfflinePaymentsSimulator />
          </Suspense>
        </div>
      ) : (
        <>
          <SelfCustodyCard provisioned={shown.self_custody_provisioned === true} />
          <div className="rounded-2xl border border-white/10 bg-zinc-950 p-5">
            <p className="text-sm text-zinc-400">{t("availableBalance")}</p>
            <p className="mt-1 text-5xl font-semibold" data-balance="">
              {`${symbol}${moneyText(shown.display ?? 0, locale)}`}
            </p>
          </div>
          <div className="grid grid-cols-4 gap-2">
            {actions.map(([key, label, icon]) => (
              <button
                key={key}
                type="button"
                aria-pressed={action === key}
                className={actionButton(action === key)}
                onClick={() => setAction(key)}
              >
                <span aria-hidden="true" className="text-lg">
                  {icon}
                </span>
                {label}
              </button>
            ))}
          </div>
          <div className="grid grid-cols-2 gap-2">
            <button
              type="button"
              aria-pressed={action === "disburse"}
              onClick={() => setAction("disburse")}
              className={`rounded-2xl border px-3 py-2 text-sm ${action === "disburse" ? "border-sky-300 bg-sky-500/20" : "border-white/10"}`}
            >
              {t("disburseAdmin")}
            </button>
            <button
              type="button"
              aria-pressed={false}
              onClick={() => setAction("offline")}
              className="rounded-2xl border border-white/10 px-3 py-2 text-sm"
            >
              {t("offlineDemo")}
            </button>
          </div>
          {action === "send" && <SendPanel key="send" {...panelProps} />}
          {action === "receive" && wallet && <RequestPanel wallet={wallet} />}
          {action === "deposit" && <AddMoneyPanel key="deposit" {...panelProps} />}
          {action === "cashout" && <CashOutPanel key="cashout" {...panelProps} />}
          {action === "disburse" && <DisbursePanel key="disburse" {...panelProps} />}
          <section aria-labelledby="admin-wallet-activity" className="space-y-2">
            <h2 id="admin-wallet-activity" className="text-sm font-medium uppercase tracking-wide text-zinc-400">
              {t("recentActivity")}
            </h2>
            {transactions.length === 0 ? (
              <p className="text-sm text-zinc-400">{t("noTransactions")}</p>
            ) : (
              <ul className="divide-y divide-white/10 rounded-2xl border border-white/10">
                {transactions.map((tx) => {
                  const incoming = tx.direction === "in";
                  return (
                    <li key={tx.id} className="flex items-center gap-3 p-3">
                      <span aria-hidden="true" className={incoming ? "text-emerald-400" : "text-white"}>
                        {incoming ? "↓" : "↑"}
                      </span>
                      <div className="min-w-0 flex-1">
                        <p className="text-sm">{kindText(tx.kind)}</p>
                        <p className="truncate text-xs text-zinc-400">
                          {tx.memo || dateTimeText(tx.created_at, locale) || ""}
                        </p>
                      </div>
                      <p className={`text-sm ${incoming ? "text-emerald-400" : "text-white"}`}>
                        {`${incoming ? "+" : "−"}${symbol}${moneyText(Math.abs(tx.display ?? 0), locale)}`}
                      </p>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        </>
      )}
    </div>
  );
}
