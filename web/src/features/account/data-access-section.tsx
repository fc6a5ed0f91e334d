// What the Talk screen may read on this device; inside the desktop shell only.
import { useEffect, useRef, useState } from "react";
import { invokeNative } from "../../lib/bridge.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import type { DataAccessSettings, DataAccessSource } from "../../lib/storage/records.ts";
import { Section, SwitchRow, errorLook } from "./section.tsx";

type MetadataModule = typeof import("../../lib/storage/metadata.ts");
const loadMetadataModule = (): Promise<MetadataModule> => import("../../lib/storage/metadata.ts");

export function isMobileShellAgent(userAgent: string): boolean {
  return /iPhone|iPad|iPod/.test(userAgent);
}

/** A permission answer as a yes or no: a boolean as it is, an object's `granted`, else no. */
export function toPermissionGranted(answer: unknown): boolean {
  if (typeof answer === "boolean") return answer;
  if (answer !== null && typeof answer === "object" && "granted" in answer) {
    return Boolean((answer as { granted: unknown }).granted);
  }
  return false;
}

const HEALTH_TYPES = ["steps", "heart_rate", "weight", "active_energy", "sleep"];

const ALL_ON: DataAccessSettings = { calendar: true, reminders: true, email: true, clipboard: true, screen: true };

export function DataAccessSection({
  userAgent = navigator.userAgent,
  loadMetadata = loadMetadataModule,
}: {
  userAgent?: string;
  /** Where the switches are kept: the local store, loaded on first use. */
  loadMetadata?: () => Promise<Pick<MetadataModule, "getMetadata" | "setMetadata" | "getDataAccess" | "setDataAccess">>;
}) {
  const t = useTranslations("account");
  const mobile = isMobileShellAgent(userAgent);
  const [access, setAccess] = useState<DataAccessSettings>(ALL_ON);
  const [health, setHealth] = useState(false);
  const [healthError, setHealthError] = useState("");
  const [contacts, setContacts] = useState(false);
  // A switch the user moved before the stored values arrived keeps the user's position.
  const touched = useRef(new Set<string>());

  useEffect(() => {
    let live = true;
    void loadMetadata()
      .then(async (store) => {
        const [settings, healthFlag, contactsFlag] = await Promise.all([
          store.getDataAccess().catch(() => ALL_ON),
          store.getMetadata("health_enabled").catch(() => ""),
          store.getMetadata("contacts_enabled").catch(() => ""),
        ]);
        if (!live) return;
        const moved = touched.current;
        setAccess((shown) => {
          const next = { ...settings };
          for (const source of moved)
            if (source in next) next[source as DataAccessSource] = shown[source as DataAccessSource];
          return next;
        });
        if (!moved.has("health")) setHealth(healthFlag === "1");
        if (!moved.has("contacts")) setContacts(contactsFlag === "1");
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [loadMetadata]);

  const storeFlag = (key: string, on: boolean) => {
    void loadMetadata()
      .then((store) => store.setMetadata(key, on ? "1" : "0"))
      .catch(() => {});
  };

  const setSource = (source: DataAccessSource, on: boolean) => {
    touched.current.add(source);
    setAccess((a) => ({ ...a, [source]: on }));
    void loadMetadata()
      .then((store) => store.setDataAccess(source, on))
      .catch(() => {});
  };

  const switchHealth = async (on: boolean) => {
    touched.current.add("health");
    setHealthError("");
    if (!on) {
      setHealth(false);
      storeFlag("health_enabled", false);
      return;
    }
    try {
      const granted = toPermissionGranted(
        await invokeNative("plugin:healthkit|request_health_authorization", { types: HEALTH_TYPES }),
      );
      setHealth(granted);
      storeFlag("health_enabled", granted);
      if (!granted) setHealthError(t("dataAccess.healthUnavailable"));
    } catch (failure) {
      setHealth(false);
      setHealthError(
        typeof failure === "string"
          ? failure
          : failure instanceof Error && failure.message
            ? failure.message
            : t("dataAccess.healthFailed"),
      );
    }
  };

  const switchContacts = async (on: boolean) => {
    touched.current.add("contacts");
    if (!on) {
      setContacts(false);
      storeFlag("contacts_enabled", false);
      return;
    }
    // A refused call, or a bridge that would not load, counts as no.
    const granted = Boolean(
      await invokeNative<unknown>("plugin:contacts|request_contacts_permission").catch(() => false),
    );
    setContacts(granted);
    storeFlag("contacts_enabled", granted);
  };

  const sourceRow = (source: DataAccessSource, name: string) => (
    <SwitchRow
      key={source}
      title={t(`dataAccess.${name}`)}
      description={t(`dataAccess.${name}Description`)}
      checked={access[source]}
      onChange={(on) => setSource(source, on)}
    />
  );

  return (
    <Section title={t("dataAccess.heading")}>
      <p className="text-sm text-zinc-400">{t("dataAccess.explain")}</p>
      <div className="mt-2">
        {mobile ? (
          <>
            <SwitchRow
              title={t("dataAccess.health")}
              description={t("dataAccess.healthDescription")}
              checked={health}
              onChange={(on) => void switchHealth(on)}
            >
              {healthError && (
                <p role="alert" className={errorLook}>
                  {healthError}
                </p>
              )}
            </SwitchRow>
            <SwitchRow
              title={t("dataAccess.contacts")}
              description={t("dataAccess.contactsDescription")}
              checked={contacts}
              onChange={(on) => void switchContacts(on)}
            />
          </>
        ) : (
          <>
            {sourceRow("calendar", "calendar")}
            {sourceRow("reminders", "reminders")}
            {sourceRow("email", "mail")}
          </>
        )}
        {sourceRow("clipboard", "clipboard")}
        {!mobile && sourceRow("screen", "screen")}
      </div>
    </Section>
  );
}
