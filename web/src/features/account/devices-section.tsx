import { useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { removeKey, readKey } from "../../lib/session-keys.ts";
import { endSessionAndLeave } from "../../lib/sign-out.ts";
import { useLocalStorageValue } from "../../lib/account-hooks.ts";
import { replyErrorText } from "./service-errors.ts";
import { Section, buttonLook, errorLook, shortDate } from "./section.tsx";

export interface DeviceInfo {
  fingerprint: string;
  name?: string | null;
  last_seen: string;
}

export const FINGERPRINT_KEY = "orva_device_fingerprint";

// Sent with keepalive: a page load right after it (the wipe) must not abort it.
function deleteDevice(fingerprint: string): Promise<Response> {
  return apiFetch(`/api/auth/devices/${encodeURIComponent(fingerprint)}`, { method: "DELETE", keepalive: true });
}

/** This device's registration goes, then every token, then the page: back to sign-in. */
export function wipeAndSignOut(): void {
  const fingerprint = readKey(FINGERPRINT_KEY);
  // The bearer is read as the request is made, before the tokens go below.
  if (fingerprint) deleteDevice(fingerprint).catch(() => {});
  removeKey(FINGERPRINT_KEY);
  endSessionAndLeave("/signin");
}

export function DevicesSection({
  devices,
  onDevices,
}: {
  devices: DeviceInfo[];
  onDevices: (update: (list: DeviceInfo[]) => DeviceInfo[]) => void;
}) {
  const t = useTranslations("account");
  const locale = useLocale();
  const thisDevice = useLocalStorageValue(FINGERPRINT_KEY);
  const [removing, setRemoving] = useState<string | null>(null);
  const [error, setError] = useState("");

  const remove = async (fingerprint: string) => {
    setRemoving(fingerprint);
    setError("");
    try {
      const response = await deleteDevice(fingerprint);
      // Gone already (404) is gone all the same; any other refusal keeps the row.
      if (response.ok || response.status === 404) {
        response.body?.cancel().catch(() => {});
        onDevices((list) => list.filter((d) => d.fingerprint !== fingerprint));
      } else {
        setError(replyErrorText(await response.text().catch(() => "")) || t("devices.removeFailed"));
      }
    } catch {
      setError(t("devices.removeFailed"));
    } finally {
      setRemoving(null);
    }
  };

  return (
    <Section title={t("devices.heading")}>
      {devices.length === 0 ? (
        <p className="text-sm text-zinc-400">{t("devices.none")}</p>
      ) : (
        <ul className="divide-y divide-white/10">
          {devices.map((d) => {
            const mine = thisDevice !== null && d.fingerprint === thisDevice;
            return (
              <li key={d.fingerprint} className="flex items-center justify-between gap-4 py-3">
                <div className="min-w-0">
                  <p className="truncate text-sm text-white">
                    {d.name || t("devices.unknown")}
                    {mine && <span className="text-zinc-400"> {t("devices.thisDevice")}</span>}
                  </p>
                  <p className="text-xs text-zinc-400">
                    {t("devices.lastSeen", { date: shortDate(d.last_seen, locale) })}
                  </p>
                </div>
                {mine ? (
                  <button type="button" className={buttonLook} onClick={wipeAndSignOut}>
                    {t("devices.wipe")}
                  </button>
                ) : (
                  <button
                    type="button"
                    className={buttonLook}
                    disabled={removing === d.fingerprint}
                    onClick={() => void remove(d.fingerprint)}
                  >
                    {removing === d.fingerprint ? t("removing") : t("remove")}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {error && (
        <p role="alert" className={errorLook}>
          {error}
        </p>
      )}
    </Section>
  );
}
