// A demonstration of taking custody: a demo phrase and wallet id drawn on the
// page; nothing is sent or kept.
import { useState } from "react";
import { useTranslations } from "../../lib/i18n.tsx";

export const RECOVERY_WORDS = [
  "anchor",
  "breeze",
  "cedar",
  "delta",
  "ember",
  "falcon",
  "grove",
  "harbor",
  "indigo",
  "jasper",
  "kestrel",
  "lagoon",
  "meadow",
  "nectar",
  "onyx",
  "pebble",
  "quartz",
  "ripple",
  "summit",
  "tide",
  "umber",
  "violet",
  "willow",
  "zephyr",
] as const;

function demoPhrase(): string[] {
  return Array.from(crypto.getRandomValues(new Uint32Array(12)), (n) => RECOVERY_WORDS[n % RECOVERY_WORDS.length]!);
}

function demoWalletId(): string {
  return `orva1${Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, "0")).join("")}`;
}

export function SelfCustodyCard({ provisioned }: { provisioned: boolean }) {
  const t = useTranslations("walletExtras");
  const [phrase] = useState(demoPhrase);
  const [walletId] = useState(demoWalletId);
  const [step, setStep] = useState<"idle" | "phrase" | "active">(provisioned ? "active" : "idle");
  const action = "mt-3 rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black hover:bg-zinc-200";

  if (step === "active")
    return (
      <div className="rounded-2xl border border-emerald-400/30 bg-emerald-500/10 p-4">
        <p className="text-sm text-emerald-300">
          <span aria-hidden="true">🔐 </span>
          {t("selfCustodyActive")}
        </p>
        <p className="mt-1 break-all font-mono text-xs text-zinc-200">{walletId}</p>
      </div>
    );
  if (step === "phrase")
    return (
      <div className="rounded-2xl border border-white/10 bg-zinc-950 p-4">
        <h2 className="font-medium text-white">{t("recoveryPhrase")}</h2>
        <p className="mt-1 text-sm text-zinc-300">
          {t("recoveryPhraseDesc")} {t("demoPhrase")}
        </p>
        <ol className="mt-3 grid grid-cols-3 gap-2 text-sm text-white">
          {phrase.map((word, i) => (
            <li key={i} className="rounded-lg bg-white/5 px-2 py-1">{`${i + 1}. ${word}`}</li>
          ))}
        </ol>
        <button type="button" className={action} onClick={() => setStep("active")}>
          {t("savedActivate")}
        </button>
      </div>
    );
  return (
    <div className="rounded-2xl border border-amber-400/30 bg-amber-500/10 p-4">
      <h2 className="font-medium text-amber-200">{t("secureWallet")}</h2>
      <p className="mt-1 text-sm text-zinc-200">{t("secureWalletDesc")}</p>
      <button type="button" className={action} onClick={() => setStep("phrase")}>
        {t("setUpSelfCustody")}
      </button>
    </div>
  );
}
