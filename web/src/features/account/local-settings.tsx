// The settings kept only in this browser's storage: language, appearance and privacy.
import { useState } from "react";
import { applyDocumentLocale, useTranslations } from "../../lib/i18n.tsx";
import { reloadPage } from "../../lib/page-load.ts";
import { readKey, writeKey } from "../../lib/session-keys.ts";
import { Section, SwitchRow, fieldLook } from "./section.tsx";

export const LANGUAGE_OPTIONS: ReadonlyArray<{ code: string; label: string }> = [
  { code: "en", label: "English" },
  { code: "es", label: "Español" },
  { code: "fr", label: "Français" },
  { code: "pt", label: "Português" },
  { code: "de", label: "Deutsch" },
  { code: "ar", label: "العربية" },
  { code: "ja", label: "日本語" },
  { code: "zh", label: "中文" },
  { code: "hi", label: "हिन्दी" },
  { code: "ko", label: "한국어" },
  { code: "it", label: "Italiano" },
];

/** The stored choice, else the browser's language without its region, else English. */
export function chosenLanguage(): string {
  try {
    return readKey("orva_locale") ?? navigator.language.split("-")[0] ?? "en";
  } catch {
    return "en";
  }
}

export function LanguageSection() {
  const t = useTranslations("account");
  const current = chosenLanguage();
  const choose = (code: string) => {
    writeKey("orva_locale", code);
    applyDocumentLocale(code);
    reloadPage();
  };
  return (
    <Section title={t("language.heading")}>
      <label htmlFor="account-language" className="block text-sm text-zinc-400">
        {t("language.explain")}
      </label>
      <select
        id="account-language"
        value={current}
        onChange={(e) => choose(e.target.value)}
        className={`${fieldLook} mt-3 max-w-xs`}
      >
        {LANGUAGE_OPTIONS.map((o) => (
          <option key={o.code} value={o.code} lang={o.code}>
            {o.label}
          </option>
        ))}
      </select>
    </Section>
  );
}

/** A switch whose first position is read from one stored key. */
function useStoredSwitch(key: string, isOn: (stored: string | null) => boolean) {
  const [on, setOn] = useState(() => isOn(readKey(key)));
  return [on, setOn] as const;
}

export function AppearanceSection() {
  const t = useTranslations("account");
  const [systemTheme, setSystemTheme] = useStoredSwitch("orva_theme", (v) => v === "system");
  const [reduceMotion, setReduceMotion] = useStoredSwitch("orva_reduce_motion", (v) => v === "true");
  return (
    <Section title={t("appearance.heading")}>
      <SwitchRow
        title={t("appearance.systemTheme")}
        description={t("appearance.systemThemeDescription")}
        checked={systemTheme}
        onChange={(on) => {
          setSystemTheme(on);
          writeKey("orva_theme", on ? "system" : "dark");
        }}
      />
      <SwitchRow
        title={t("appearance.reduceMotion")}
        description={t("appearance.reduceMotionDescription")}
        checked={reduceMotion}
        onChange={(on) => {
          setReduceMotion(on);
          writeKey("orva_reduce_motion", on ? "true" : "false");
          document.documentElement.classList.toggle("reduce-motion", on);
        }}
      />
    </Section>
  );
}

export function PrivacySection() {
  const t = useTranslations("account");
  // Analytics reads the same key before every post: anything but "true" (or nothing) stops them.
  const [share, setShare] = useStoredSwitch("orva_analytics", (v) => v === null || v === "true");
  return (
    <Section title={t("privacy.heading")}>
      <SwitchRow
        title={t("privacy.shareUsage")}
        description={t("privacy.shareUsageDescription")}
        checked={share}
        onChange={(on) => {
          setShare(on);
          writeKey("orva_analytics", on ? "true" : "false");
        }}
      />
      <p className="mt-2 text-xs text-zinc-400">{t("privacy.note")}</p>
    </Section>
  );
}
