import { useEffect, useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { getAccessToken } from "../../lib/token-store.ts";
import { Section, buttonLook, fieldLook, useTimedNotice } from "./section.tsx";

type Referral = { state: "loading" } | { state: "failed" } | { state: "ready"; url: string };

/** The referral link; the whole section goes when it cannot be had. */
export function InviteSection({ signedIn }: { signedIn: boolean }) {
  const t = useTranslations("account");
  const [referral, setReferral] = useState<Referral>(() =>
    getAccessToken() ? { state: "loading" } : { state: "failed" },
  );
  const [copied, showCopied] = useTimedNotice(2000);
  const [asksFor, setAsksFor] = useState(signedIn);
  if (asksFor !== signedIn) {
    setAsksFor(signedIn);
    setReferral(getAccessToken() ? { state: "loading" } : { state: "failed" });
  }

  useEffect(() => {
    if (!getAccessToken()) return;
    let live = true;
    apiFetch("/api/referral")
      .then(async (response) => {
        const reply = response.ok ? ((await response.json()) as { url?: unknown }) : null;
        if (!live) return;
        setReferral(
          typeof reply?.url === "string" && reply.url ? { state: "ready", url: reply.url } : { state: "failed" },
        );
      })
      .catch(() => live && setReferral({ state: "failed" }));
    return () => {
      live = false;
    };
  }, [signedIn]);

  if (referral.state === "failed") return null;
  const copy = (url: string) => {
    navigator.clipboard
      ?.writeText(url)
      .then(showCopied)
      .catch(() => {});
  };
  return (
    <Section title={t("invite.heading")}>
      {referral.state === "loading" ? (
        <div className="h-9 animate-pulse rounded-lg bg-white/10" />
      ) : (
        <div className="flex flex-wrap items-center gap-3">
          <input
            readOnly
            value={referral.url}
            aria-label={t("invite.linkLabel")}
            onFocus={(e) => e.currentTarget.select()}
            className={`${fieldLook} min-w-0 flex-1`}
          />
          <button type="button" className={buttonLook} onClick={() => copy(referral.url)}>
            {t("invite.copy")}
          </button>
          {copied && (
            <span role="status" className="text-sm text-emerald-400">
              {t("invite.copied")}
            </span>
          )}
        </div>
      )}
      <p className="mt-3 text-xs text-zinc-400">{t("invite.explain")}</p>
    </Section>
  );
}
