import { useState } from "react";
import { apiPatch } from "../../lib/api-client.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { failureText } from "./service-errors.ts";
import { Section, SwitchRow, errorLook, useTimedNotice } from "./section.tsx";

export interface UserPrefs {
  sms_enabled: boolean;
  email_enabled: boolean;
}

/** The service's prefs with their defaults: SMS off, e-mail on. */
export function readPrefs(reply: unknown): UserPrefs {
  const r = (reply ?? {}) as Partial<Record<keyof UserPrefs, unknown>>;
  return { sms_enabled: r.sms_enabled === true, email_enabled: r.email_enabled !== false };
}

export function NotificationsSection({
  prefs,
  onPrefs,
  showEmail,
}: {
  prefs: UserPrefs;
  onPrefs: (prefs: UserPrefs) => void;
  showEmail: boolean;
}) {
  const t = useTranslations("account");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [saved, showSaved] = useTimedNotice(2500);

  const change = async (next: UserPrefs) => {
    const before = prefs;
    onPrefs(next);
    setSaving(true);
    setError("");
    try {
      await apiPatch("/api/user/prefs", next);
      showSaved();
    } catch (failure) {
      // The switch must not claim a setting the service does not hold.
      onPrefs(before);
      setError(failureText(failure, t("notifications.saveFailed")));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Section
      title={t("notifications.heading")}
      aside={
        saved ? (
          <span role="status" className="text-xs text-emerald-400">
            {t("notifications.saved")}
          </span>
        ) : null
      }
    >
      <SwitchRow
        title={t("notifications.sms")}
        description={t("notifications.smsDescription")}
        checked={prefs.sms_enabled}
        disabled={saving}
        onChange={(on) => void change({ ...prefs, sms_enabled: on })}
      />
      {showEmail && (
        <SwitchRow
          title={t("notifications.email")}
          description={t("notifications.emailDescription")}
          checked={prefs.email_enabled}
          disabled={saving}
          onChange={(on) => void change({ ...prefs, email_enabled: on })}
        />
      )}
      {error && (
        <p role="alert" className={errorLook}>
          {error}
        </p>
      )}
    </Section>
  );
}
