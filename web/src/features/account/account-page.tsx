// The signed-in user's account: how they sign in, their devices, notices and
// data, and the settings of this device.
import { useEffect, useState } from "react";
import { Helmet } from "react-helmet-async";
import { apiFetch } from "../../lib/api-client.ts";
import { isDesktopShell } from "../../lib/bridge.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { usePasskeySupport } from "../../lib/account-hooks.ts";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import { DangerZone } from "./danger-zone.tsx";
import { DataAccessSection } from "./data-access-section.tsx";
import { DevicesSection, type DeviceInfo } from "./devices-section.tsx";
import { EmailSection } from "./email-section.tsx";
import { ExportSection } from "./export-section.tsx";
import { InviteSection } from "./invite-section.tsx";
import { AppearanceSection, LanguageSection, PrivacySection } from "./local-settings.tsx";
import { NotificationsSection, readPrefs, type UserPrefs } from "./notifications-section.tsx";
import { PasskeysSection, type PasskeyEntry } from "./passkeys-section.tsx";
import { PhoneSection } from "./phone-section.tsx";
import { SyncSection } from "./sync-section.tsx";

interface AccountState {
  phone: string;
  email: string;
  prefs: UserPrefs;
  devices: DeviceInfo[];
  devicesLoaded: boolean;
  passkeys: PasskeyEntry[];
  passkeysLoaded: boolean;
}

const EMPTY: AccountState = {
  phone: "",
  email: "",
  prefs: readPrefs({}),
  devices: [],
  devicesLoaded: false,
  passkeys: [],
  passkeysLoaded: false,
};

// A non-2xx answer counts as nothing.
async function readJson(path: string): Promise<Json> {
  const response = await apiFetch(path);
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    return null;
  }
  const value: unknown = await response.json();
  return value !== null && typeof value === "object" ? (value as Record<string, unknown>) : null;
}

type Loaded = [me: Json, prefs: Json, devices: Json, passkeys: Json];
type Json = Record<string, unknown> | null;

/** The four reads of the page, together; rejects when one fails on the network. */
export function fetchAccount(): Promise<Loaded> {
  return Promise.all([
    readJson("/api/user/me"),
    readJson("/api/user/prefs"),
    readJson("/api/auth/devices"),
    readJson("/api/auth/passkey/list"),
  ]);
}

/** What the reads change of the page: what each answer holds replaces what was shown. */
export function mergeAccount(current: AccountState, [me, prefs, devices, passkeys]: Loaded): AccountState {
  return {
    phone: typeof me?.phone_number === "string" && me.phone_number ? me.phone_number : current.phone,
    email: typeof me?.email === "string" && me.email ? me.email : current.email,
    prefs: prefs ? readPrefs(prefs) : current.prefs,
    devices: Array.isArray(devices?.devices) ? (devices.devices as DeviceInfo[]) : current.devices,
    devicesLoaded: true,
    passkeys: Array.isArray(passkeys?.passkeys) ? (passkeys.passkeys as PasskeyEntry[]) : current.passkeys,
    passkeysLoaded: true,
  };
}

export default function Account() {
  const t = useTranslations("account");
  const signedIn = useHasAuthToken();
  const passkeys = usePasskeySupport();
  const [inShell] = useState(isDesktopShell);
  const [state, setState] = useState<AccountState>(EMPTY);
  const [loading, setLoading] = useState(() => getAccessToken() !== null);
  // A change of the signed-in state loads again (adjusted while rendering, not in an effect).
  const [loadsFor, setLoadsFor] = useState(signedIn);
  if (loadsFor !== signedIn) {
    setLoadsFor(signedIn);
    setLoading(getAccessToken() !== null);
  }

  useEffect(() => {
    if (!getAccessToken()) return;
    let live = true;
    fetchAccount()
      .then((loaded) => live && setState((current) => mergeAccount(current, loaded)))
      .catch(() => {})
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [signedIn]);

  const update = (patch: Partial<AccountState>) => setState((s) => ({ ...s, ...patch }));

  if (signedIn && loading) {
    return (
      <main className="flex min-h-screen items-center justify-center bg-black">
        <p role="status" className="text-sm text-zinc-400">
          {t("loading")}
        </p>
      </main>
    );
  }

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-zinc-200 sm:px-6">
      <Helmet>
        <title>{`${t("heading")} — Orva`}</title>
      </Helmet>
      <div className="mx-auto max-w-2xl">
        <h1 className="mb-10 text-2xl font-semibold text-white">{t("heading")}</h1>
        <div className="space-y-8">
          <InviteSection signedIn={signedIn} />
          <PhoneSection phone={state.phone} onChanged={(phone) => update({ phone })} />
          <EmailSection email={state.email} onChanged={(email) => update({ email })} />
          {passkeys && (
            <PasskeysSection
              passkeys={state.passkeys}
              loaded={state.passkeysLoaded}
              onListChanged={(list) => update({ passkeys: list })}
            />
          )}
          <NotificationsSection
            prefs={state.prefs}
            onPrefs={(prefs) => update({ prefs })}
            showEmail={state.email !== ""}
          />
          {state.devicesLoaded && (
            <DevicesSection
              devices={state.devices}
              onDevices={(change) => setState((s) => ({ ...s, devices: change(s.devices) }))}
            />
          )}
          <ExportSection />
          <LanguageSection />
          <AppearanceSection />
          <PrivacySection />
          {inShell && <DataAccessSection />}
          <SyncSection />
          <DangerZone />
        </div>
      </div>
    </main>
  );
}
