import { useState } from "react";
import { getAccessToken } from "../../lib/token-store.ts";
import {
  classifyCredentialError,
  issueCredential,
  verifyLink,
  type CredentialOutcome,
  type CredentialRecord,
} from "./exchange.ts";
import { useLearnText, type LearnTextKey } from "./learn-text.ts";

export interface CredentialPanelProps {
  deckId: string;
  skill: string;
  score: number;
  record: CredentialRecord | undefined;
  onRecord: (deckId: string, record: CredentialRecord) => void;
  variant: "card" | "summary";
}

const OUTCOME_TEXT: Record<CredentialOutcome, [LearnTextKey, string]> = {
  comingSoon: ["credentialComingSoon", "text-zinc-400"],
  signIn: ["credentialSignIn", "text-amber-300"],
  needsSetup: ["credentialNeedsSetup", "text-amber-300"],
  retry: ["credentialRetry", "text-amber-300"],
};

export function CredentialPanel({ deckId, skill, score, record, onRecord, variant }: CredentialPanelProps) {
  const t = useLearnText();
  const [working, setWorking] = useState(false);
  if (record?.status === "earned")
    return (
      <div className="mt-4 rounded-xl border border-emerald-500/30 bg-emerald-500/5 p-3 text-start">
        <p className="text-sm text-emerald-300">{t("credentialEarned")}</p>
        <p className="mt-1 text-xs text-zinc-300">{t("credentialEarnedHint")}</p>
        {record.vcId && (
          <>
            <p className="mt-2 text-[10px] text-zinc-400 uppercase">{t("credentialId")}</p>
            <p className="font-mono text-xs break-all text-zinc-200">{record.vcId}</p>
            <a
              href={verifyLink(record.vcId)}
              target="_blank"
              rel="noopener noreferrer"
              className="mt-2 inline-block text-xs text-white underline"
            >
              {t("viewCredential")}
            </a>
          </>
        )}
      </div>
    );
  const earn = async () => {
    const at = Date.now();
    if (!getAccessToken()) return onRecord(deckId, { status: "attempted", lastOutcome: "signIn", at });
    setWorking(true);
    try {
      const title = skill.trim();
      const reply = await issueCredential({
        skill: title,
        level: "Mastered",
        score: Number.isFinite(score) ? Math.min(1, Math.max(0, score)) : 0,
        ...(title ? { evidence: title } : {}),
      });
      const id = reply?.vc?.id ?? reply?.ref?.vc_id;
      onRecord(deckId, { status: "earned", vcId: typeof id === "string" ? id : "", at: Date.now() });
    } catch (error) {
      onRecord(deckId, { status: "attempted", lastOutcome: classifyCredentialError(error), at: Date.now() });
    } finally {
      setWorking(false);
    }
  };
  const outcome = record?.status === "attempted" ? (OUTCOME_TEXT[record.lastOutcome] ?? OUTCOME_TEXT.retry) : null;
  return (
    <div className="mt-4 rounded-xl border border-violet-500/30 bg-violet-500/5 p-3 text-start">
      <p className="text-sm text-violet-200">{t("mastered")}</p>
      <p className="mt-1 text-xs text-zinc-300">{t(variant === "card" ? "masteredDeckHint" : "masteredSessionHint")}</p>
      <button
        type="button"
        disabled={working}
        onClick={() => void earn()}
        className="mt-3 rounded-full bg-white px-4 py-1.5 text-xs text-black disabled:opacity-60"
      >
        {working ? t("earningCredential") : t("earnCredential")}
      </button>
      {outcome && (
        <p role="status" className={`mt-2 text-xs ${outcome[1]}`}>
          {t(outcome[0])}
        </p>
      )}
    </div>
  );
}
