import { useState, type FormEvent } from "react";
import { apiFetch, apiPost } from "../../lib/api-client.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { loadPage } from "../../lib/page-load.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { mapPhoneLinkError, maskPhone } from "./phone-format.ts";
import { replyErrorText, serviceErrorText } from "./service-errors.ts";
import {
  Section,
  buttonLook,
  errorLook,
  fieldLook,
  noticeLook,
  primaryButtonLook,
  useTimedNotice,
} from "./section.tsx";

type Step = "idle" | "phone" | "otp";

export function PhoneSection({ phone, onChanged }: { phone: string; onChanged: (phone: string) => void }) {
  const t = useTranslations("account");
  const ts = useTranslations("signin");
  const [step, setStep] = useState<Step>("idle");
  const [number, setNumber] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [updated, showUpdated, hideUpdated] = useTimedNotice(4000);

  // A key of the sign-in messages gives its text; the service's own words show as they are.
  const shown = (keyOrText: string) => (keyOrText.startsWith("errors.") ? ts(keyOrText) : keyOrText);

  const reset = () => {
    setStep("idle");
    setNumber("");
    setCode("");
    setError("");
  };

  const sendCode = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || !number.trim()) return;
    setBusy(true);
    setError("");
    try {
      const response = await apiFetch("/api/auth/phone/start", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ phone: number.trim() }),
      });
      if (response.ok) {
        response.body?.cancel().catch(() => {});
        setCode("");
        setStep("otp");
      } else {
        const text = replyErrorText(await response.text().catch(() => ""));
        setError(text ? shown(mapPhoneLinkError(text)) : ts("errors.couldNotSendCode"));
      }
    } catch (failure) {
      const text = failure instanceof Error ? failure.message : "";
      setError(text ? shown(mapPhoneLinkError(text)) : ts("errors.couldNotSendCode"));
    } finally {
      setBusy(false);
    }
  };

  const confirm = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || code.length < 4) return;
    if (!getAccessToken()) {
      loadPage("/signin?redirect=/account");
      return;
    }
    setBusy(true);
    setError("");
    try {
      const reply = (await apiPost("/api/auth/phone/link", { phone: number.trim(), code: code.trim() })) as {
        phone_number?: unknown;
      };
      if (typeof reply?.phone_number === "string" && reply.phone_number) onChanged(reply.phone_number);
      reset();
      showUpdated();
    } catch (failure) {
      const text = serviceErrorText(failure) || (failure instanceof Error ? failure.message : "");
      setError(shown(mapPhoneLinkError(text)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Section title={t("phone.heading")}>
      {step === "idle" && (
        <div className="flex items-center justify-between gap-4">
          <p className="text-sm text-zinc-200" dir="ltr">
            {phone ? maskPhone(phone) : t("phone.notSet")}
          </p>
          <button
            type="button"
            className={buttonLook}
            onClick={() => {
              hideUpdated();
              setStep("phone");
            }}
          >
            {t("change")}
          </button>
        </div>
      )}
      {step === "idle" && updated && (
        <p role="status" className={noticeLook}>
          {t("phone.updated")}
        </p>
      )}
      {step === "phone" && (
        <form onSubmit={sendCode} className="space-y-3">
          <label htmlFor="account-phone" className="block text-sm text-zinc-300">
            {t("phone.enterNew")}
          </label>
          <input
            id="account-phone"
            type="tel"
            autoComplete="tel"
            dir="ltr"
            autoFocus
            value={number}
            placeholder="+1 555 000 0000"
            onChange={(e) => setNumber(e.target.value)}
            className={fieldLook}
          />
          {error && (
            <p role="alert" className={errorLook}>
              {error}
            </p>
          )}
          <div className="flex gap-3">
            <button type="submit" className={primaryButtonLook} disabled={busy || !number.trim()}>
              {busy ? t("sending") : t("phone.sendCode")}
            </button>
            <button type="button" className={buttonLook} onClick={reset}>
              {t("cancel")}
            </button>
          </div>
        </form>
      )}
      {step === "otp" && (
        <form onSubmit={confirm} className="space-y-3">
          <div className="flex items-center gap-3 text-sm text-zinc-300">
            <span>{t("phone.codeSent", { phone: number.trim() })}</span>
            <button
              type="button"
              className="text-white underline underline-offset-2"
              onClick={() => {
                setCode("");
                setError("");
                setStep("phone");
              }}
            >
              {t("change")}
            </button>
          </div>
          <label htmlFor="account-code" className="sr-only">
            {t("phone.codeLabel")}
          </label>
          <input
            id="account-code"
            inputMode="numeric"
            autoComplete="one-time-code"
            dir="ltr"
            autoFocus
            maxLength={6}
            value={code}
            placeholder="000000"
            onChange={(e) => setCode(e.target.value.replace(/\D/g, "").slice(0, 6))}
            className={`${fieldLook} tracking-widest`}
          />
          {error && (
            <p role="alert" className={errorLook}>
              {error}
            </p>
          )}
          <div className="flex gap-3">
            <button type="submit" className={primaryButtonLook} disabled={busy || code.length < 4}>
              {busy ? t("verifying") : t("phone.confirm")}
            </button>
            <button type="button" className={buttonLook} onClick={reset}>
              {t("cancel")}
            </button>
          </div>
        </form>
      )}
    </Section>
  );
}
