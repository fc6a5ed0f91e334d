// The cash tab: provisioning, the set-up challenge, balance, activity, and the
// send, receive and add-money panels.
import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { QRCodeSVG } from "qrcode.react";
import { apiGet, apiPost } from "../../lib/api-client.ts";
import { openExternal } from "../../lib/bridge.ts";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { addressInText, recipientAddress } from "../../lib/wallet/address.ts";
import { positiveAmount } from "../../lib/wallet/amount.ts";
import { dateTimeText, moneyText } from "../../lib/wallet/money-text.ts";
import { QrScanner } from "../../lib/wallet/qr-scanner.tsx";
import { loadWalletSdk, runWalletChallenge, SDK_FAILED, SETUP_INCOMPLETE } from "./wallet-sdk.ts";
import {
  chainLabel,
  createWallet,
  onrampNetwork,
  walletStateOf,
  type CircleProvision,
  type CircleSummary,
  type WalletView,
} from "./wallet-state.ts";

const SUMMARY_AFTER_SEND_MS = 2500;
const runChallenge = (challenge: TransferReply) => runWalletChallenge(challenge, loadWalletSdk);
const errorText = (e: unknown, otherwise: string) => (e instanceof Error && e.message ? e.message : otherwise);
const card = "rounded-2xl border border-white/10 bg-zinc-950 p-5";

interface TransferReply {
  enabled?: boolean;
  challengeId?: string;
  appId?: string;
  userToken?: string;
  encryptionKey?: string;
}

export function CashWallet() {
  const t = useTranslations("cashWallet");
  const locale = useLocale();
  const [provision, setProvision] = useState<CircleProvision | null>(null);
  const [view, setView] = useState<WalletView>("loading");
  const [busy, setBusy] = useState(false);
  const [pageError, setPageError] = useState("");
  const [summary, setSummary] = useState<CircleSummary | null>(null);
  // Until the first summary settles.
  const [summaryLoading, setSummaryLoading] = useState(true);
  const [panel, setPanel] = useState<"send" | "receive">("receive");
  const live = useRef(true);

  const answered = useCallback((answer: CircleProvision | null) => {
    if (!live.current) return;
    setProvision(answer);
    setView(walletStateOf(answer));
  }, []);
  const provisionAgain = useCallback(() => apiPost<CircleProvision>("/api/wallet/circle/provision"), []);

  useEffect(() => {
    live.current = true;
    provisionAgain().then(answered, () => answered(null));
    return () => {
      live.current = false;
    };
  }, [answered, provisionAgain]);

  const loadSummary = useCallback(() => {
    apiGet<CircleSummary>("/api/wallet/circle/summary")
      .then((s) => live.current && s && typeof s === "object" && setSummary(s))
      .catch(() => {})
      .finally(() => live.current && setSummaryLoading(false));
  }, []);
  useEffect(() => {
    if (view === "ready") loadSummary();
  }, [view, loadSummary]);

  const create = async () => {
    if (!provision) return;
    setBusy(true);
    setPageError("");
    try {
      await createWallet(provision, provisionAgain, answered, runChallenge);
    } catch (e) {
      if (live.current) setPageError(errorText(e, SETUP_INCOMPLETE));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const addMoney = async () => {
    if (!provision?.address) return;
    setBusy(true);
    setPageError("");
    try {
      const reply = await apiPost<{ redirect_url?: string }>("/api/wallet/onramp/session", {
        wallet_address: provision.address,
        network: onrampNetwork(provision.blockchain),
      });
      if (reply?.redirect_url) await openExternal(reply.redirect_url);
      else setPageError(t("onrampUnavailable"));
    } catch (e) {
      setPageError(errorText(e, t("onrampFailed")));
    } finally {
      setBusy(false);
    }
  };

  if (view === "loading") return <div className={card}>{t("loading")}</div>;
  if (view === "waitlist")
    return (
      <div className={card}>
        <h2 className="text-lg font-semibold">{t("comingTitle")}</h2>
        <p className="mt-2 text-sm text-zinc-300">{t("comingDesc")}</p>
        <Link
          to="/wallet/early-access"
          className="mt-4 inline-block rounded-full bg-white px-5 py-2 text-sm font-medium text-black hover:bg-zinc-200"
        >
          {t("joinWaitlist")}
        </Link>
      </div>
    );
  if (view === "setup")
    return (
      <div className={`${card} text-center`}>
        <p className="text-3xl" aria-hidden="true">
          🔐
        </p>
        <h2 className="mt-2 text-lg font-semibold">{t("setupTitle")}</h2>
        <p className="mt-2 text-sm text-zinc-300">{t("setupDesc")}</p>
        <button
          type="button"
          disabled={busy}
          onClick={() => void create()}
          className="mt-4 rounded-full bg-white px-5 py-2 text-sm font-medium text-black hover:bg-zinc-200 disabled:opacity-50"
        >
          {busy ? t("settingUp") : t("createWallet")}
        </button>
        {pageError && (
          <p role="alert" className="mt-3 text-sm text-red-400">
            {pageError}
          </p>
        )}
      </div>
    );

  const address = provision?.address ?? "";
  const chain = chainLabel(provision?.blockchain);
  const balance = summary?.usdc ?? 0;
  const choice = (on: boolean) =>
    `flex flex-1 flex-col items-center gap-1 rounded-2xl border px-3 py-3 text-sm ${
      on ? "border-white bg-white text-black" : "border-white/10 text-white hover:bg-white/5"
    }`;
  return (
    <div className="space-y-5">
      <div className={card}>
        <p className="text-sm text-zinc-400">{t("usdcBalance")}</p>
        <p className="mt-1 text-4xl font-semibold" data-balance="">
          {summary === null && summaryLoading ? "…" : `$${moneyText(balance, locale)}`}
        </p>
        <p className="mt-1 text-xs text-zinc-400">{`${chain} · USDC`}</p>
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          aria-pressed={panel === "send"}
          className={choice(panel === "send")}
          onClick={() => setPanel("send")}
        >
          <span aria-hidden="true">↑</span>
          {t("send")}
        </button>
        <button
          type="button"
          aria-pressed={panel === "receive"}
          className={choice(panel === "receive")}
          onClick={() => setPanel("receive")}
        >
          <span aria-hidden="true">↓</span>
          {t("receiveHeading")}
        </button>
        <button
          type="button"
          disabled={busy}
          className={`${choice(false)} disabled:opacity-50`}
          onClick={() => void addMoney()}
        >
          <span aria-hidden="true">+</span>
          {busy ? t("opening") : t("addMoney")}
        </button>
      </div>
      {pageError && (
        <p role="alert" className="text-sm text-red-400">
          {pageError}
        </p>
      )}
      {panel === "send" ? (
        <SendPanel
          balance={balance}
          onSent={() => setTimeout(() => live.current && loadSummary(), SUMMARY_AFTER_SEND_MS)}
        />
      ) : (
        <ReceivePanel address={address} chain={chain} />
      )}
      <section aria-labelledby="cash-activity" className="space-y-2">
        <h2 id="cash-activity" className="text-sm font-medium uppercase tracking-wide text-zinc-400">
          {t("recentActivity")}
        </h2>
        {(summary?.transactions ?? []).length === 0 ? (
          <div className={`${card} text-sm text-zinc-400`}>
            {summary === null && summaryLoading ? t("loading") : t("noTransactions")}
          </div>
        ) : (
          <ul className="divide-y divide-white/10 rounded-2xl border border-white/10">
            {summary!.transactions!.map((tx) => {
              const incoming = tx.direction === "in";
              return (
                <li key={tx.id} className="flex items-center gap-3 p-3">
                  <span
                    aria-hidden="true"
                    className={`flex h-8 w-8 items-center justify-center rounded-full bg-white/10 ${incoming ? "text-emerald-400" : "text-white"}`}
                  >
                    {incoming ? "↓" : "↑"}
                  </span>
                  <div className="min-w-0 flex-1">
                    <p className="text-sm">{incoming ? t("received") : t("sent")}</p>
                    <p className="text-xs text-zinc-400">
                      {dateTimeText(tx.created_at, locale) ?? (tx.state ?? "").toLowerCase()}
                    </p>
                  </div>
                  <p className={`text-sm ${incoming ? "text-emerald-400" : "text-white"}`}>
                    {`${incoming ? "+" : "−"}$${moneyText(Math.abs(tx.usdc ?? 0), locale)}`}
                  </p>
                </li>
              );
            })}
          </ul>
        )}
      </section>
      <p className="text-xs text-zinc-400">{t("selfCustodyNote")}</p>
    </div>
  );
}

function SendPanel({ balance, onSent }: { balance: number; onSent: () => void }) {
  const t = useTranslations("cashWallet");
  const locale = useLocale();
  const [recipient, setRecipient] = useState("");
  const [amount, setAmount] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");
  const [sent, setSent] = useState(false);
  const [scanning, setScanning] = useState(false);

  const send = async () => {
    setError("");
    setSent(false);
    const to = recipientAddress(recipient);
    if (to === null) return setError(t("invalidRecipient"));
    const value = positiveAmount(amount, locale);
    if (value === null) return setError(t("invalidAmount"));
    setSending(true);
    try {
      // The kit first: a send it could not confirm is not asked for.
      const kit = await loadWalletSdk().catch(() => {
        throw new Error(SDK_FAILED);
      });
      const reply = await apiPost<TransferReply>("/api/wallet/circle/transfer", { to, amount: String(value) });
      if (reply?.enabled !== true || !reply.challengeId) throw new Error(t("sendUnavailable"));
      await runWalletChallenge(reply, async () => kit);
      setSent(true);
      setRecipient("");
      setAmount("");
      onSent();
    } catch (e) {
      setError(errorText(e, t("sendFailed")));
    } finally {
      setSending(false);
    }
  };

  const field =
    "w-full rounded-xl border border-white/15 bg-black px-3 py-2 text-sm text-white placeholder:text-zinc-500";
  return (
    <section aria-labelledby="cash-send" className={`${card} space-y-3`}>
      <h2 id="cash-send" className="font-medium">
        {t("sendHeading")}
      </h2>
      {scanning && (
        <QrScanner
          onResult={(text) => {
            const found = addressInText(text);
            if (found) setRecipient(found);
            setScanning(false);
          }}
          onClose={() => setScanning(false)}
        />
      )}
      <div className="flex gap-2">
        <input
          aria-label={t("recipientLabel")}
          placeholder={t("recipientPlaceholder")}
          value={recipient}
          onChange={(e) => setRecipient(e.target.value)}
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          className={`${field} font-mono`}
        />
        <button
          type="button"
          aria-label={t("scanQrCode")}
          onClick={() => setScanning(true)}
          className="shrink-0 rounded-xl border border-white/15 px-3 text-white hover:bg-white/10"
        >
          <span aria-hidden="true">⌗</span>
        </button>
      </div>
      <div className="flex gap-2">
        <input
          aria-label={t("amountLabel")}
          inputMode="decimal"
          placeholder="0.00"
          value={amount}
          onChange={(e) => setAmount(e.target.value)}
          className={field}
        />
        <button
          type="button"
          onClick={() => setAmount(String(balance))}
          className="shrink-0 rounded-xl border border-white/15 px-3 text-sm text-white hover:bg-white/10"
        >
          {t("max")}
        </button>
      </div>
      <p className="text-xs text-zinc-400">{t("available", { amt: moneyText(balance, locale) })}</p>
      <button
        type="button"
        disabled={sending || recipient.trim() === "" || amount.trim() === ""}
        onClick={() => void send()}
        className="w-full rounded-full bg-white py-2 text-sm font-medium text-black hover:bg-zinc-200 disabled:opacity-50"
      >
        {sending ? t("confirming") : t("confirmSend")}
      </button>
      {error && (
        <p role="alert" className="text-sm text-red-400">
          {error}
        </p>
      )}
      {sent && <p className="text-sm text-emerald-400">{t("sendSubmitted")}</p>}
    </section>
  );
}

function ReceivePanel({ address, chain }: { address: string; chain: string }) {
  const t = useTranslations("cashWallet");
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <section aria-labelledby="cash-receive" className={`${card} space-y-3 text-center`}>
      <h2 id="cash-receive" className="font-medium">
        {t("receiveHeading")}
      </h2>
      <div className="mx-auto w-fit rounded-xl bg-white p-3">
        <QRCodeSVG value={address} size={92} role="img" aria-label={address} />
      </div>
      <p className="select-all break-all font-mono text-xs text-zinc-200" data-address="">
        {address}
      </p>
      <button
        type="button"
        onClick={() => {
          navigator.clipboard?.writeText(address).then(
            () => setCopied(true),
            () => {},
          );
        }}
        className="rounded-full border border-white/20 px-4 py-1.5 text-sm text-white hover:bg-white/10"
      >
        {copied ? t("copied") : t("copyAddress")}
      </button>
      <p className="text-xs text-zinc-400">{t("receiveNote", { chain })}</p>
    </section>
  );
}
