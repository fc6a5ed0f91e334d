import { useState } from "react";
import { apiPost } from "../../lib/api-client.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { endSessionAndLeave } from "../../lib/sign-out.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { failureText } from "./service-errors.ts";
import { Section, buttonLook, errorLook } from "./section.tsx";

export function DangerZone() {
  const t = useTranslations("account");
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const remove = async () => {
    if (!getAccessToken()) return;
    setBusy(true);
    setError("");
    try {
      await apiPost("/api/user/delete");
      endSessionAndLeave("/signin?deleted=1");
    } catch (failure) {
      setError(failureText(failure, t("somethingWentWrong")));
      setBusy(false);
    }
  };

  return (
    <Section title={t("danger.heading")}>
      {!confirming ? (
        <button
          type="button"
          className="rounded-full border border-red-500/60 px-4 py-1.5 text-sm text-red-300 hover:border-red-400"
          onClick={() => setConfirming(true)}
        >
          {t("danger.delete")}
        </button>
      ) : (
        <div
          role="group"
          aria-labelledby="delete-confirm-title"
          className="rounded-xl border border-red-500/40 bg-red-950/30 p-4"
        >
          <p id="delete-confirm-title" className="text-sm font-medium text-white">
            {t("danger.confirmTitle")}
          </p>
          <p className="mt-1 text-sm text-zinc-300">{t("danger.confirmBody")}</p>
          {error && (
            <p role="alert" className={errorLook}>
              {error}
            </p>
          )}
          <div className="mt-4 flex flex-wrap gap-3">
            <button
              type="button"
              disabled={busy}
              onClick={() => void remove()}
              className="rounded-full bg-red-600 px-4 py-1.5 text-sm font-medium text-white hover:bg-red-500 disabled:opacity-40"
            >
              {busy ? t("danger.deleting") : t("danger.confirm")}
            </button>
            <button
              type="button"
              disabled={busy}
              className={buttonLook}
              onClick={() => {
                setConfirming(false);
                setError("");
              }}
            >
              {t("cancel")}
            </button>
          </div>
        </div>
      )}
    </Section>
  );
}
