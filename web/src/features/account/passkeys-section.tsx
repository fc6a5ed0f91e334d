import { useState } from "react";
import { ApiError, apiDelete, apiFetch } from "../../lib/api-client.ts";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { loadPage } from "../../lib/page-load.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { NoCredentialError, isDismissal, registerPasskey } from "./passkey-registration.ts";
import { failureText, serviceErrorText } from "./service-errors.ts";
import { Section, buttonLook, errorLook, noticeLook, shortDate, useTimedNotice } from "./section.tsx";

export interface PasskeyEntry {
  credential_id: string;
  name?: string;
  created_at: string;
}

/** The passkey list of the service, or null when the reply holds none. */
export async function readPasskeys(): Promise<PasskeyEntry[] | null> {
  const response = await apiFetch("/api/auth/passkey/list");
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    return null;
  }
  const reply = (await response.json()) as { passkeys?: unknown };
  return Array.isArray(reply?.passkeys) ? (reply.passkeys as PasskeyEntry[]) : null;
}

// The authenticator's own message where it gave one; for a refused request the service's words.
function platformOrServiceText(failure: unknown): string {
  if (failure instanceof ApiError) return serviceErrorText(failure);
  return failure instanceof Error ? failure.message : "";
}

export function PasskeysSection({
  passkeys,
  loaded,
  onListChanged,
}: {
  passkeys: PasskeyEntry[];
  loaded: boolean;
  onListChanged: (list: PasskeyEntry[]) => void;
}) {
  const t = useTranslations("account");
  const ts = useTranslations("signin");
  const locale = useLocale();
  const [registering, setRegistering] = useState(false);
  const [registerError, setRegisterError] = useState("");
  const [registered, showRegistered, hideRegistered] = useTimedNotice(4000);
  const [removing, setRemoving] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState("");

  const register = async () => {
    if (!getAccessToken()) {
      loadPage("/signin?redirect=/account");
      return;
    }
    setRegistering(true);
    setRegisterError("");
    hideRegistered();
    try {
      await registerPasskey();
      showRegistered();
      const list = await readPasskeys().catch(() => null);
      if (list) onListChanged(list);
    } catch (failure) {
      if (isDismissal(failure)) setRegisterError(t("passkeys.cancelled"));
      else if (failure instanceof NoCredentialError) setRegisterError(ts("passkey.noCredential"));
      else setRegisterError(platformOrServiceText(failure) || ts("passkey.registerFailed"));
    } finally {
      setRegistering(false);
    }
  };

  const remove = async (id: string) => {
    setRemoving(id);
    setRemoveError("");
    try {
      await apiDelete("/api/auth/passkey/delete", { credential_id: id });
      onListChanged(passkeys.filter((p) => p.credential_id !== id));
    } catch (failure) {
      setRemoveError(failureText(failure, t("passkeys.removeFailed")));
    } finally {
      setRemoving(null);
    }
  };

  return (
    <Section title={ts("passkey.heading")}>
      <p className="text-sm text-zinc-400">{ts("passkey.description")}</p>
      {loaded && passkeys.length > 0 && (
        <ul className="mt-4 divide-y divide-white/10">
          {passkeys.map((p) => (
            <li key={p.credential_id} className="flex items-center justify-between gap-4 py-3">
              <div className="min-w-0">
                <p className="truncate text-sm text-white">{p.name || t("passkeys.unnamed")}</p>
                <p className="text-xs text-zinc-400">
                  {t("passkeys.added", { date: shortDate(p.created_at, locale) })}
                </p>
              </div>
              <button
                type="button"
                className={buttonLook}
                disabled={removing === p.credential_id}
                onClick={() => void remove(p.credential_id)}
              >
                {removing === p.credential_id ? t("removing") : t("remove")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {loaded && passkeys.length === 0 && <p className="mt-4 text-sm text-zinc-400">{t("passkeys.none")}</p>}
      {removeError && (
        <p role="alert" className={errorLook}>
          {removeError}
        </p>
      )}
      {registerError && (
        <p role="alert" className={errorLook}>
          {registerError}
        </p>
      )}
      {registered && (
        <p role="status" className={noticeLook}>
          {ts("passkey.registered")}
        </p>
      )}
      <button type="button" className={`${buttonLook} mt-4`} disabled={registering} onClick={() => void register()}>
        {registering ? ts("passkey.registering") : ts("passkey.register")}
      </button>
    </Section>
  );
}
