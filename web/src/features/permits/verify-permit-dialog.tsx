// Checking a permit number with the issuing service.
import { useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { localDate } from "../../lib/local-date.ts";
import { PermitDialog } from "./permit-dialog.tsx";
import type { PermitVerification } from "./permit-types.ts";

export function VerifyPermitDialog({ onClose }: { onClose: () => void }) {
  const t = useTranslations("permits");
  const [number, setNumber] = useState("");
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<PermitVerification | null>(null);
  const [error, setError] = useState<string | null>(null);

  const check = async () => {
    const wanted = number.trim();
    if (!wanted || checking) return;
    setResult(null);
    setError(null);
    setChecking(true);
    try {
      const response = await apiFetch(`/api/permits/verify/${encodeURIComponent(wanted)}`);
      if (!response.ok) setError(t("verifyFailed"));
      else setResult((await response.json()) as PermitVerification);
    } catch {
      setError(t("networkError"));
    } finally {
      setChecking(false);
    }
  };

  const good = result !== null && result.valid && !result.revoked;
  const issued = localDate(result?.issued_at);
  const expires = localDate(result?.expires_at);
  return (
    <PermitDialog title={t("verifyPermit")} onClose={onClose} panelClassName="max-w-sm p-5" headClassName="mb-4">
      <input
        type="text"
        value={number}
        aria-label={t("enterPermitNumber")}
        placeholder={t("enterPermitNumber")}
        onChange={(e) => setNumber(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void check();
        }}
        className="w-full rounded-lg border border-white/15 bg-black px-3 py-2 text-sm text-white placeholder:text-zinc-400"
      />
      <button
        type="button"
        disabled={checking || number.trim() === ""}
        onClick={() => void check()}
        className="mt-3 w-full rounded-full bg-white py-2 text-sm font-medium text-black disabled:bg-white/20 disabled:text-zinc-200"
      >
        {checking ? t("checking") : t("verify")}
      </button>
      {error && (
        <p role="alert" className="mt-3 text-sm text-red-300">
          {error}
        </p>
      )}
      {result && (
        <div
          data-verdict={good ? "good" : "bad"}
          className={`mt-4 rounded-xl border p-3 text-sm ${good ? "border-emerald-400/30 bg-emerald-400/10" : "border-red-400/30 bg-red-400/10"}`}
        >
          <p className="font-medium text-white">
            {result.revoked ? t("permitRevoked") : result.valid ? t("validPermit") : t("invalidPermit")}
          </p>
          <p className="mt-1 text-zinc-200">
            {t("numberLabel")} <span className="font-mono">{result.permit_number}</span>
          </p>
          {issued && <p className="text-zinc-200">{t("issuedLabel", { date: issued })}</p>}
          {expires && <p className="text-zinc-200">{t("expiresLabel", { date: expires })}</p>}
        </div>
      )}
    </PermitDialog>
  );
}
