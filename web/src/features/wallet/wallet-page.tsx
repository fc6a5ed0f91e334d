// The wallet: cash (a self-custody USDC wallet whose PIN screens belong to the
// provider's kit) and identity (credentials and connections).
import { useState } from "react";
import { Helmet } from "react-helmet-async";
import { useTranslations } from "../../lib/i18n.tsx";
import { IdentityTab } from "../../lib/wallet/identity-tab.tsx";
import { CashWallet } from "./cash-wallet.tsx";

export default function WalletPage() {
  const t = useTranslations("wallet");
  const [tab, setTab] = useState<"cash" | "identity">("cash");
  const tabClass = (on: boolean) =>
    `flex-1 rounded-full px-4 py-1.5 text-sm ${on ? "bg-white text-black" : "text-zinc-300 hover:text-white"}`;
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-white sm:px-6">
      <div className="mx-auto w-full max-w-md">
        <Helmet>
          <title>{t("pageTitle")}</title>
        </Helmet>
        <h1 className="text-2xl font-semibold">{t("heading")}</h1>
        <div className="mt-4 flex gap-1 rounded-full border border-white/10 p-1" role="group">
          <button
            type="button"
            aria-pressed={tab === "cash"}
            className={tabClass(tab === "cash")}
            onClick={() => setTab("cash")}
          >
            {t("tabCash")}
          </button>
          <button
            type="button"
            aria-pressed={tab === "identity"}
            className={tabClass(tab === "identity")}
            onClick={() => setTab("identity")}
          >
            {t("tabIdentity")}
          </button>
        </div>
        <div className="mt-6">{tab === "cash" ? <CashWallet /> : <IdentityTab />}</div>
      </div>
    </main>
  );
}
