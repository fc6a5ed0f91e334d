import { useState, type FormEvent } from "react";
import { apiPost } from "../../lib/api-client.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { failureText } from "./service-errors.ts";
import {
  Section,
  buttonLook,
  errorLook,
  fieldLook,
  noticeLook,
  primaryButtonLook,
  useTimedNotice,
} from "./section.tsx";

export function EmailSection({ email, onChanged }: { email: string; onChanged: (email: string) => void }) {
  const t = useTranslations("account");
  const [editing, setEditing] = useState(false);
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [updated, showUpdated] = useTimedNotice(4000);
  const known = email !== "";

  const stopEditing = () => {
    setEditing(false);
    setAddress("");
    setError("");
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || !address.trim()) return;
    setBusy(true);
    setError("");
    try {
      const reply = (await apiPost("/api/auth/update-email", { email: address.trim() })) as { email?: unknown };
      onChanged(typeof reply?.email === "string" && reply.email ? reply.email : address.trim());
      setAddress("");
      showUpdated();
    } catch (failure) {
      setError(failureText(failure, t("somethingWentWrong")));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Section title={t("email.heading")}>
      {known && !editing ? (
        <div className="flex items-center justify-between gap-4">
          <p className="min-w-0 truncate text-sm text-zinc-200">{email}</p>
          <button
            type="button"
            className={buttonLook}
            onClick={() => {
              setEditing(true);
              setAddress("");
              setError("");
            }}
          >
            {t("change")}
          </button>
        </div>
      ) : (
        <form onSubmit={submit} className="space-y-3">
          {!known && <p className="text-sm text-zinc-300">{t("email.addPrompt")}</p>}
          <label htmlFor="account-email" className="sr-only">
            {t("email.heading")}
          </label>
          <input
            id="account-email"
            type="email"
            autoComplete="email"
            dir="ltr"
            autoFocus={editing}
            value={address}
            placeholder="you@example.com"
            onChange={(e) => setAddress(e.target.value)}
            className={fieldLook}
          />
          {error && (
            <p role="alert" className={errorLook}>
              {error}
            </p>
          )}
          <div className="flex gap-3">
            <button type="submit" className={primaryButtonLook} disabled={busy || !address.trim()}>
              {busy ? t("saving") : known ? t("email.update") : t("email.add")}
            </button>
            {known && (
              <button type="button" className={buttonLook} onClick={stopEditing}>
                {t("cancel")}
              </button>
            )}
          </div>
        </form>
      )}
      {updated && (
        <p role="status" className={noticeLook}>
          {t("email.updated")}
        </p>
      )}
    </Section>
  );
}
