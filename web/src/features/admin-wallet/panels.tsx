// The console wallet's action panels: send, request, add money, cash out, disburse.
import { useState, type ReactNode } from "react";
import { QRCodeSVG } from "qrcode.react";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { positiveAmount } from "../../lib/wallet/amount.ts";
import { userIdOfQr, USER_QR_PREFIX } from "../../lib/wallet/identity.ts";
import { QrScanner } from "../../lib/wallet/qr-scanner.tsx";
import { bankForAccount, banksOf, cardBrand, currencySymbol, digitsOf, formatCardNumber, type Bank } from "./money.ts";
import { actionFailure, lookUpPhone, lookupFailure, micro, post, type FiatWallet } from "./wallet-api.ts";

export interface PanelProps {
  wallet: FiatWallet;
  onDone: () => void;
}

const field =
  "w-full min-w-0 rounded-xl border border-white/15 bg-black px-3 py-2 text-sm text-white placeholder:text-zinc-500";
const button =
  "shrink-0 rounded-xl bg-white px-4 py-2 text-sm font-medium text-black hover:bg-zinc-200 disabled:cursor-not-allowed disabled:opacity-50";
const secondary = "shrink-0 rounded-xl border border-white/15 px-3 py-2 text-sm text-white hover:bg-white/10";
/** Two decimals, no grouping, behind the symbol: how confirmations write an amount. */
const plainMoney = (amount: number, wallet: FiatWallet) => `${currencySymbol(wallet.currency)}${amount.toFixed(2)}`;

function Panel({
  title,
  tint = "",
  children,
  hint,
}: {
  title: string;
  tint?: string;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <section aria-label={title} className={`space-y-3 rounded-2xl border border-white/10 p-4 ${tint}`}>
      <h2 className="font-medium text-white">{title}</h2>
      {hint && <p className="text-xs text-zinc-300">{hint}</p>}
      {children}
    </section>
  );
}

function Message({ text }: { text: string }) {
  return (
    <p role="status" className="min-h-5 text-sm text-zinc-200">
      {text}
    </p>
  );
}

export function SendPanel({ wallet, onDone }: PanelProps) {
  const t = useTranslations("adminWallet");
  const locale = useLocale();
  const [phone, setPhone] = useState("");
  const [recipient, setRecipient] = useState("");
  const [shownName, setShownName] = useState("");
  const [amount, setAmount] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [scanning, setScanning] = useState(false);

  const lookUp = async () => {
    setMessage("");
    setShownName("");
    if (phone.trim() === "") return;
    try {
      const reply = await lookUpPhone(phone);
      if (reply?.found === true && reply.user_id) {
        setRecipient(reply.user_id);
        setShownName(reply.name || t("noName"));
      } else setMessage(t("noUserPhone"));
    } catch (e) {
      setMessage(lookupFailure(e, t));
    }
  };

  const send = async () => {
    setMessage("");
    const value = positiveAmount(amount, locale);
    if (recipient.trim() === "" || value === null) return setMessage(t("enterRecipientAmount"));
    setBusy(true);
    try {
      await post("/wallet/transfer", { to_user_id: recipient.trim(), amount_usdc: micro(value, wallet), memo: null });
      setMessage(t("sent"));
      setAmount("");
      setPhone("");
      setRecipient("");
      setShownName("");
      onDone();
    } catch (e) {
      setMessage(actionFailure(e, t, true));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Panel title={t("send")}>
      {scanning && (
        <QrScanner
          onResult={(text) => {
            const id = userIdOfQr(text);
            if (id !== null) {
              setRecipient(id);
              setShownName(t("scanned"));
              setMessage("");
            } else setMessage(t("notOrvaQr"));
            setScanning(false);
          }}
          onClose={() => setScanning(false)}
        />
      )}
      <button type="button" onClick={() => setScanning(true)} className={`${secondary} w-full`}>
        <span aria-hidden="true">⌗ </span>
        {t("scanQrCode")}
      </button>
      <p className="text-center text-xs text-zinc-400">{t("orEnterManually")}</p>
      <div className="flex gap-2">
        <input
          type="tel"
          aria-label={t("recipientPhone")}
          placeholder={t("recipientPhone")}
          value={phone}
          onChange={(e) => setPhone(e.target.value)}
          className={field}
        />
        <button type="button" onClick={() => void lookUp()} className={secondary}>
          {t("lookUp")}
        </button>
      </div>
      <input
        aria-label={t("pasteRecipientId")}
        placeholder={t("pasteRecipientId")}
        value={recipient}
        onChange={(e) => {
          setRecipient(e.target.value);
          setShownName("");
        }}
        className={field}
      />
      {shownName && <p className="text-sm text-emerald-400">{`→ ${shownName}`}</p>}
      <AmountSubmit
        {...{ wallet, amount, setAmount, busy, message }}
        onSubmit={() => void send()}
        label={t("send")}
        busyLabel={t("sending")}
      />
    </Panel>
  );
}

/** The amount field beside the panel's main button, and the panel's message under them. */
function AmountSubmit(props: {
  wallet: FiatWallet;
  amount: string;
  setAmount: (v: string) => void;
  busy: boolean;
  message: string;
  onSubmit: () => void;
  label: string;
  busyLabel: string;
}) {
  const t = useTranslations("adminWallet");
  const label = t("amountPlaceholder", { symbol: currencySymbol(props.wallet.currency) });
  return (
    <>
      <div className="flex gap-2">
        <input
          inputMode="decimal"
          aria-label={label}
          placeholder={label}
          value={props.amount}
          onChange={(e) => props.setAmount(e.target.value)}
          className={field}
        />
        <button type="button" disabled={props.busy} onClick={props.onSubmit} className={button}>
          {props.busy ? props.busyLabel : props.label}
        </button>
      </div>
      <Message text={props.message} />
    </>
  );
}

export function RequestPanel({ wallet }: { wallet: FiatWallet }) {
  const t = useTranslations("adminWallet");
  const code = `${USER_QR_PREFIX}${wallet.user_id ?? ""}`;
  return (
    <Panel title={t("receiveHeading")}>
      <div className="flex items-center gap-4">
        <div className="rounded-xl bg-white p-2">
          <QRCodeSVG value={code} size={96} role="img" aria-label={t("scanToPayMe")} />
        </div>
        <div className="min-w-0 space-y-1">
          <p className="text-white">{wallet.name || t("yourWallet")}</p>
          {wallet.phone && <p className="text-sm text-zinc-300">{wallet.phone}</p>}
          <p className="break-all text-xs text-zinc-400">{wallet.user_id}</p>
          <p className="text-sm text-zinc-200">{t("scanToPayMe")}</p>
        </div>
      </div>
    </Panel>
  );
}

export function AddMoneyPanel({ wallet, onDone }: PanelProps) {
  const t = useTranslations("adminWallet");
  const locale = useLocale();
  const [method, setMethod] = useState<"card" | "bank">("card");
  const [cardNumber, setCardNumber] = useState("");
  const [expiry, setExpiry] = useState("");
  const [cvc, setCvc] = useState("");
  const [account, setAccount] = useState("");
  const [amount, setAmount] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const brand = cardBrand(cardNumber);
  const bank = digitsOf(account).length >= 2 ? bankForAccount(account, wallet.currency) : null;

  const add = async () => {
    setMessage("");
    const value = positiveAmount(amount, locale);
    if (value === null) return setMessage(t("enterAmount"));
    if (method === "card" && digitsOf(cardNumber).length < 12) return setMessage(t("enterValidCard"));
    if (method === "bank" && digitsOf(account).length < 4) return setMessage(t("enterAccountNumber"));
    setBusy(true);
    try {
      // The card's number, expiry and code stay on the page: the service hears only the source.
      await post("/wallet/deposit", { amount_usdc: micro(value, wallet), source: method });
      const source = method === "card" ? (brand ?? t("card")) : (bank?.name ?? "");
      setMessage(t("addedVia", { amount: plainMoney(value, wallet), source }));
      setCardNumber("");
      setExpiry("");
      setCvc("");
      setAccount("");
      setAmount("");
      onDone();
    } catch (e) {
      setMessage(actionFailure(e, t));
    } finally {
      setBusy(false);
    }
  };

  const choice = (on: boolean) =>
    `flex-1 rounded-full px-3 py-1.5 text-sm ${on ? "bg-white text-black" : "text-zinc-200"}`;
  return (
    <Panel title={t("addMoney")} tint="bg-emerald-500/10">
      <div className="flex gap-1 rounded-full border border-white/10 p-1" role="group" aria-label={t("paymentMethod")}>
        <button
          type="button"
          aria-pressed={method === "card"}
          className={choice(method === "card")}
          onClick={() => setMethod("card")}
        >
          {t("card")}
        </button>
        <button
          type="button"
          aria-pressed={method === "bank"}
          className={choice(method === "bank")}
          onClick={() => setMethod("bank")}
        >
          {t("bankAccount")}
        </button>
      </div>
      {method === "card" ? (
        <>
          <div className="relative">
            <input
              inputMode="numeric"
              autoComplete="cc-number"
              aria-label={t("cardNumber")}
              placeholder={t("cardNumber")}
              value={formatCardNumber(cardNumber)}
              onChange={(e) => setCardNumber(e.target.value)}
              className={`${field} pr-24`}
            />
            {brand && (
              <span className="absolute right-3 top-1/2 -translate-y-1/2 text-xs text-zinc-300" data-card-brand="">
                {brand}
              </span>
            )}
          </div>
          <div className="flex gap-2">
            <input
              aria-label={t("expiry")}
              autoComplete="cc-exp"
              placeholder={t("expiry")}
              value={expiry}
              onChange={(e) => setExpiry(e.target.value)}
              className={field}
            />
            <input
              aria-label={t("cvc")}
              autoComplete="cc-csc"
              inputMode="numeric"
              placeholder={t("cvc")}
              value={cvc}
              onChange={(e) => setCvc(e.target.value)}
              className={`${field} max-w-24`}
            />
          </div>
        </>
      ) : (
        <>
          <input
            inputMode="numeric"
            aria-label={t("bankAccountNumber")}
            placeholder={t("bankAccountNumber")}
            value={account}
            onChange={(e) => setAccount(e.target.value)}
            className={field}
          />
          {bank && (
            <p className="text-sm text-emerald-400">{`→ ${bank.name} · ${t("routingLabel")} ${bank.routing}`}</p>
          )}
        </>
      )}
      <AmountSubmit
        {...{ wallet, amount, setAmount, busy, message }}
        onSubmit={() => void add()}
        label={t("add")}
        busyLabel={"…"}
      />
    </Panel>
  );
}

export function CashOutPanel({ wallet, onDone }: PanelProps) {
  const t = useTranslations("adminWallet");
  const locale = useLocale();
  const [account, setAccount] = useState("");
  const [picked, setPicked] = useState<Bank | null>(null);
  const [picking, setPicking] = useState(false);
  const [amount, setAmount] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const detected = digitsOf(account).length >= 2 ? bankForAccount(account, wallet.currency) : null;
  const bank = picked ?? detected;

  const cashOut = async () => {
    setMessage("");
    if (digitsOf(account).length < 4) return setMessage(t("enterBankAccount"));
    const value = positiveAmount(amount, locale);
    if (value === null) return setMessage(t("enterAmount"));
    setBusy(true);
    try {
      const reply = (await post("/wallet/withdraw", {
        amount_usdc: micro(value, wallet),
        ...(bank ? { bank_name: bank.name } : {}),
        bank_account: account,
      })) as { rail?: string; eta?: string } | null;
      setMessage(
        t("cashOutMsg", {
          amount: plainMoney(value, wallet),
          dest: bank?.name ?? t("yourBank"),
          rail: reply?.rail || t("theBankRail"),
          eta: reply?.eta || "~T+1",
        }),
      );
      setAmount("");
      setAccount("");
      setPicked(null);
      onDone();
    } catch (e) {
      setMessage(actionFailure(e, t, true));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Panel title={t("cashOutToBank")} hint={t("cashOutHint")}>
      <input
        inputMode="numeric"
        aria-label={t("bankAccountNumber")}
        placeholder={t("bankAccountNumber")}
        value={account}
        onChange={(e) => {
          setAccount(e.target.value);
          setPicked(null);
        }}
        className={field}
      />
      {bank && (
        <p className="text-sm text-emerald-400">
          {`→ ${bank.name}`}
          {bank.routing && ` · ${t("routingLabel")} ${bank.routing}`}{" "}
          <button type="button" onClick={() => setPicking((p) => !p)} className="text-zinc-200 underline">
            {t("notYourBank")}
          </button>
        </p>
      )}
      {picking && bank && (
        <select
          aria-label={t("chooseBank")}
          value={bank.name}
          onChange={(e) => {
            setPicked(banksOf(wallet.currency).find((b) => b.name === e.target.value) ?? null);
            setPicking(false);
          }}
          className={field}
        >
          {banksOf(wallet.currency).map((b) => (
            <option key={b.name} value={b.name}>
              {b.name}
            </option>
          ))}
        </select>
      )}
      <AmountSubmit
        {...{ wallet, amount, setAmount, busy, message }}
        onSubmit={() => void cashOut()}
        label={t("cashOut")}
        busyLabel={"…"}
      />
    </Panel>
  );
}

export function DisbursePanel({ wallet, onDone }: PanelProps) {
  const t = useTranslations("adminWallet");
  const locale = useLocale();
  const [phone, setPhone] = useState("");
  const [userId, setUserId] = useState("");
  const [amount, setAmount] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const symbol = currencySymbol(wallet.currency);

  const disburse = async () => {
    setMessage("");
    let target = userId.trim();
    setBusy(true);
    try {
      if (target === "" && phone.trim() !== "") {
        try {
          const reply = await lookUpPhone(phone);
          if (reply?.found !== true || !reply.user_id) return setMessage(t("noUserPhone"));
          target = reply.user_id;
        } catch (e) {
          return setMessage(lookupFailure(e, t));
        }
      }
      const value = positiveAmount(amount, locale);
      if (target === "" || value === null) return setMessage(t("enterRecipientAmount"));
      try {
        await post("/wallet/disburse", {
          to_user_id: target,
          amount_usdc: micro(value, wallet),
          memo: "Government disbursement",
        });
        setMessage(t("disbursed"));
        setAmount("");
        setPhone("");
        setUserId("");
        onDone();
      } catch (e) {
        setMessage(actionFailure(e, t));
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <Panel title={t("disburseAdmin")} hint={t("disburseHint")} tint="bg-sky-500/10">
      <div className="flex gap-2">
        <input
          type="tel"
          aria-label={t("recipientPhone")}
          placeholder={t("recipientPhone")}
          value={phone}
          onChange={(e) => setPhone(e.target.value)}
          className={field}
        />
        <input
          inputMode="decimal"
          aria-label={t("amountPlaceholder", { symbol })}
          placeholder={symbol}
          value={amount}
          onChange={(e) => setAmount(e.target.value)}
          className={`${field} max-w-24`}
        />
      </div>
      <input
        aria-label={t("pasteUserId")}
        placeholder={t("pasteUserId")}
        value={userId}
        onChange={(e) => setUserId(e.target.value)}
        className={field}
      />
      <button type="button" disabled={busy} onClick={() => void disburse()} className={`${button} w-full`}>
        {busy ? t("disbursing") : t("disburse")}
      </button>
      <Message text={message} />
    </Panel>
  );
}
