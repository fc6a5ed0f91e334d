// The offline demo: three wallets with real keys paying each other in signed
// notes, settled against one ledger when the payee is back online.
import { useEffect, useRef, useState } from "react";
import { useLocale, useTranslations } from "../../../lib/i18n.tsx";
import { moneyText } from "../../../lib/wallet/money-text.ts";
import {
  createSimulation,
  doubleSpend,
  LOAD_AMOUNT,
  loadPurse,
  PAY_AMOUNT,
  payOffline,
  reconcile,
  toggleOnline,
  type LogEntry,
  type SimState,
} from "./simulator.ts";

const FRIENDS = ["Maya", "Theo"] as const;

export function OfflinePaymentsSimulator() {
  const t = useTranslations("walletOfflineSim");
  const locale = useLocale();
  const [sim, setSim] = useState<SimState | null>(null);
  const [selected, setSelected] = useState(0);
  // Each action reads the state as the one before it left it, even within one gesture.
  const current = useRef<SimState | null>(null);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const you = t("you");

  useEffect(() => {
    let live = true;
    void createSimulation([you, ...FRIENDS]).then((s) => {
      if (!live) return;
      current.current = s;
      setSim(s);
    });
    return () => {
      live = false;
    };
    // One simulation per showing: a new language mid-way keeps the wallets it named.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const act = (step: (s: SimState) => SimState | Promise<SimState>) => {
    queue.current = queue.current.then(async () => {
      const next = await step(current.current!);
      current.current = next;
      setSim(next);
    });
  };

  if (!sim) return <p className="text-sm text-zinc-300">{t("provisioning")}</p>;
  const money = (n: number) => `$${moneyText(n, locale)}`;
  const w = sim.wallets[selected]!;
  const others = sim.wallets.filter((o) => o !== w);
  const canPay = w.earmarked >= PAY_AMOUNT;
  const canLoad = w.online && w.balance >= LOAD_AMOUNT;
  const line = (e: LogEntry) => {
    const v = { ...e.values } as Record<string, string | number>;
    if ("amount" in v) v.amount = money(Number(v.amount));
    if (e.key === "signedOffline") {
      v.reused = v.reused ? t("reusedSuffix") : "";
      v.sig = v.sig ? t("sigValid") : t("sigInvalid");
    }
    return t(e.key, v);
  };
  const control = "rounded-xl px-3 py-2 text-sm disabled:cursor-not-allowed disabled:opacity-40";

  return (
    <div className="space-y-4">
      <div className="rounded-2xl border border-white/10 bg-zinc-950 p-4 text-sm text-zinc-300">
        <span className="font-medium text-white">{t("simTitle")}</span> {t("simBlurb")}
      </div>
      <div className="grid grid-cols-3 gap-2">
        {sim.wallets.map((o, i) => (
          <button
            key={o.name}
            type="button"
            aria-pressed={i === selected}
            onClick={() => setSelected(i)}
            className={`rounded-xl border px-2 py-2 text-sm ${i === selected ? "border-white bg-white/10" : "border-white/10"}`}
          >
            <span className="block text-white">{o.name}</span>
            <span className={`text-xs ${o.online ? "text-emerald-400" : "text-amber-300"}`}>
              {o.online ? t("online") : t("offline")}
            </span>
          </button>
        ))}
      </div>
      <section aria-label={w.name} className="space-y-3 rounded-2xl border border-white/10 p-4">
        <div className="flex items-start justify-between gap-3">
          <div>
            <p className="text-3xl font-semibold text-white" data-sim-balance="">
              {money(w.balance)}
            </p>
            <p className="text-xs text-zinc-300">
              {`${t("offlinePurse")}: ${money(w.earmarked)}`}
              {w.earmarked > 0 && ` ${t("locked")}`}
            </p>
          </div>
          <button
            type="button"
            onClick={() => act((s) => toggleOnline(s, w.name))}
            className={`rounded-full px-3 py-1 text-xs ${w.online ? "bg-emerald-500/15 text-emerald-300" : "bg-amber-500/15 text-amber-200"}`}
          >
            {w.online ? t("tapGoOffline") : t("tapGoOnline")}
          </button>
        </div>
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            disabled={!canLoad}
            onClick={() => act((s) => loadPurse(s, w.name))}
            className={`${control} border border-white/15 text-white`}
          >
            {t("loadPurseBtn", { amount: money(LOAD_AMOUNT) })}
          </button>
          {w.online && w.held.length > 0 && (
            <button
              type="button"
              onClick={() => act((s) => reconcile(s, w.name))}
              className={`${control} bg-white text-black`}
            >
              {t("reconcileBtn", { count: w.held.length })}
            </button>
          )}
        </div>
        <p className="text-xs text-zinc-400">{t("payOfflineLabel", { unit: "$" })}</p>
        <div className="flex flex-wrap gap-2">
          {others.map((o) => (
            <button
              key={o.name}
              type="button"
              disabled={!canPay}
              onClick={() => act((s) => payOffline(s, w.name, o.name, PAY_AMOUNT))}
              className={`${control} border border-white/15 text-white`}
            >
              {t("payFriendBtn", { name: o.name, amount: money(PAY_AMOUNT) })}
            </button>
          ))}
          {others.length >= 2 && (
            <button
              type="button"
              disabled={!canPay}
              onClick={() => act((s) => doubleSpend(s, w.name))}
              className={`${control} bg-red-600 text-white`}
            >
              {t("doubleSpendBtn")}
            </button>
          )}
        </div>
        {w.held.length > 0 && (
          <div className="space-y-2">
            <p className="text-xs text-zinc-400">{t("heldLocked")}</p>
            <ul className="space-y-1">
              {w.held.map((n) => (
                <li
                  key={n.nonce}
                  className="flex justify-between gap-2 rounded-lg bg-amber-500/10 px-3 py-2 text-xs text-amber-100"
                >
                  <span>{`${money(n.amount)} ${t("fromName", { from: n.from })}`}</span>
                  <span>{`${t("counterLabel")} ${n.counter} · ${n.verified ? t("sigOk") : t("sigBad")} · ${t("pending")}`}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
      </section>
      <section aria-label={t("eventLog")} className="rounded-2xl border border-white/10 bg-zinc-950 p-4">
        <h2 className="text-sm font-medium text-white">{t("eventLog")}</h2>
        {sim.log.length === 0 ? (
          <p className="mt-2 text-sm text-zinc-400">{t("logEmpty")}</p>
        ) : (
          <ol className="mt-2 space-y-1 font-mono text-xs text-zinc-200" data-sim-log="">
            {sim.log.map((e, i) => (
              <li key={`${sim.log.length}-${i}`}>{line(e)}</li>
            ))}
          </ol>
        )}
      </section>
    </div>
  );
}
