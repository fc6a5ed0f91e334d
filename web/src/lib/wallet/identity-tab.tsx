// The identity tab of both wallets: the user's credentials, presented as a QR
// code that the service is asked to verify, and the people they connected with.
import { useEffect, useState } from "react";
import { QRCodeSVG } from "qrcode.react";
import { apiDelete, apiGet, apiPost } from "../api-client.ts";
import { useTranslations } from "../i18n.tsx";
import { Dialog } from "../ui/dialog.tsx";
import {
  CREDENTIAL_QR_PREFIX,
  credentialLabel,
  isVerifiedReply,
  parseConnectionQr,
  type IdentityCredential,
  type WalletConnection,
} from "./identity.ts";
import { QrScanner } from "./qr-scanner.tsx";

const TINTS = [
  "border-sky-400/30 bg-sky-500/10",
  "border-emerald-400/30 bg-emerald-500/10",
  "border-violet-400/30 bg-violet-500/10",
  "border-amber-400/30 bg-amber-500/10",
];

type Presentation = { credential: IdentityCredential; state: "loading" | "verified" | "awaiting" | "error" };

const listOr = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function IdentityTab() {
  const t = useTranslations("walletExtras");
  const [credentials, setCredentials] = useState<IdentityCredential[] | null>(null);
  const [connections, setConnections] = useState<WalletConnection[]>([]);
  const [presentation, setPresentation] = useState<Presentation | null>(null);
  const [scanning, setScanning] = useState(false);
  const [notice, setNotice] = useState("");

  useEffect(() => {
    let live = true;
    apiGet("/api/identity/credentials").then(
      (list) => live && setCredentials(listOr(list)),
      () => live && setCredentials([]),
    );
    apiGet("/api/wallet/connections").then(
      (list) => live && setConnections(listOr(list)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const present = (credential: IdentityCredential) => {
    setPresentation({ credential, state: "loading" });
    const settle = (state: Presentation["state"]) =>
      setPresentation((p) => (p?.credential === credential ? { credential, state } : p));
    apiGet(`/api/identity/credentials/${encodeURIComponent(credential.vc_id)}/verify`).then(
      (answer) => settle(isVerifiedReply(answer) ? "verified" : "awaiting"),
      () => settle("error"),
    );
  };

  const addScanned = (text: string) => {
    setScanning(false);
    setNotice("");
    apiPost<WalletConnection>("/api/wallet/connections", parseConnectionQr(text)).then(
      (added) => {
        if (added && typeof added === "object" && typeof added.name === "string")
          setConnections((list) => [added, ...list]);
      },
      () => {},
    );
  };

  const remove = (connection: WalletConnection) => {
    setNotice("");
    const at = connections.indexOf(connection);
    setConnections((list) => list.filter((c) => c !== connection));
    apiDelete(`/api/wallet/connections/${encodeURIComponent(connection.id)}`).catch(() => {
      // Back where it was, unless it came back some other way meanwhile.
      setConnections((list) =>
        list.includes(connection) ? list : [...list.slice(0, at), connection, ...list.slice(at)],
      );
      setNotice(t("removeFailed", { name: connection.name }));
    });
  };

  return (
    <div className="space-y-6">
      <p className="text-sm text-zinc-300">{t("identityIntro")}</p>

      <section aria-labelledby="identity-credentials" className="space-y-3">
        <h2 id="identity-credentials" className="text-sm font-medium uppercase tracking-wide text-zinc-400">
          {t("credentials")}
        </h2>
        {credentials === null ? (
          <div className="rounded-2xl border border-white/10 p-4 text-sm text-zinc-400">{t("loadingCredentials")}</div>
        ) : credentials.length === 0 ? (
          <div className="rounded-2xl border border-white/10 p-4">
            <p className="text-sm text-white">{t("noCredentials")}</p>
            <p className="mt-1 text-sm text-zinc-400">{t("noCredentialsDesc")}</p>
          </div>
        ) : (
          <ul className="space-y-3">
            {credentials.map((c, i) => {
              const label = credentialLabel(c.vc_type);
              return (
                <li key={c.id} className={`rounded-2xl border p-4 ${TINTS[i % TINTS.length]}`}>
                  <div className="flex items-start justify-between gap-3">
                    <div className="min-w-0">
                      <p className="font-medium text-white">{label}</p>
                      <p className="text-xs text-zinc-300">{t("velmiVc")}</p>
                    </div>
                    <span className="shrink-0 rounded-full bg-white/10 px-2 py-0.5 text-xs text-zinc-200">
                      {t("issued")}
                    </span>
                  </div>
                  <p className="mt-2 truncate font-mono text-xs text-zinc-300" title={c.vc_id}>
                    {c.vc_id}
                  </p>
                  <button
                    type="button"
                    aria-label={t("presentLabel", { label })}
                    onClick={() => present(c)}
                    className="mt-3 rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black hover:bg-zinc-200"
                  >
                    {t("present")}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <section aria-labelledby="identity-connections" className="space-y-3">
        <div className="flex items-center justify-between">
          <h2 id="identity-connections" className="text-sm font-medium uppercase tracking-wide text-zinc-400">
            {t("connections")}
          </h2>
          <button
            type="button"
            onClick={() => setScanning(true)}
            className="rounded-full border border-white/20 px-3 py-1 text-sm text-white hover:bg-white/10"
          >
            {t("scan")}
          </button>
        </div>
        {notice && (
          <p role="alert" className="text-sm text-amber-300">
            {notice}
          </p>
        )}
        {connections.length === 0 ? (
          <div className="rounded-2xl border border-white/10 p-4">
            <p className="text-sm text-white">{t("noConnections")}</p>
            <p className="mt-1 text-sm text-zinc-400">{t("noConnectionsDesc")}</p>
          </div>
        ) : (
          <ul className="divide-y divide-white/10 rounded-2xl border border-white/10">
            {connections.map((c) => (
              <li key={c.id} className="flex items-center gap-3 p-3">
                <span
                  aria-hidden="true"
                  className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-white/10 text-sm text-white"
                >
                  {c.name.charAt(0).toUpperCase()}
                </span>
                <div className="min-w-0 flex-1">
                  <p className="truncate text-sm text-white">
                    {c.name}
                    {c.verified === true && (
                      <span className="text-emerald-400">
                        {" ✓"}
                        <span className="sr-only"> {t("verified")}</span>
                      </span>
                    )}
                  </p>
                  {c.handle && <p className="truncate font-mono text-xs text-zinc-400">{c.handle}</p>}
                </div>
                <button
                  type="button"
                  aria-label={t("removeLabel", { name: c.name })}
                  onClick={() => remove(c)}
                  className="rounded-full px-3 py-1 text-xs text-zinc-300 hover:bg-white/10"
                >
                  {t("remove")}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      {scanning && <QrScanner onResult={addScanned} onClose={() => setScanning(false)} />}
      {presentation && <PresentationView presentation={presentation} onDone={() => setPresentation(null)} />}
    </div>
  );
}

function PresentationView({ presentation, onDone }: { presentation: Presentation; onDone: () => void }) {
  const t = useTranslations("walletExtras");
  const label = credentialLabel(presentation.credential.vc_type);
  const status = {
    loading: <p className="text-sm text-zinc-300">{t("verifyingVelmi")}</p>,
    error: <p className="text-sm text-amber-300">{t("couldntVerify")}</p>,
    verified: <p className="text-sm text-emerald-400">{t("verifiedByVelmi")}</p>,
    awaiting: <p className="text-sm text-zinc-300">{t("presentedAwaiting")}</p>,
  }[presentation.state];
  return (
    <Dialog
      label={t("presenting")}
      onDismiss={onDone}
      className="flex items-center justify-center bg-black p-6"
      backdropClassName="backdrop:bg-black"
    >
      <div className="w-full max-w-sm space-y-4 text-center">
        <p className="text-xs uppercase tracking-wide text-zinc-400">{t("presenting")}</p>
        <h2 className="text-xl font-semibold text-white">{label}</h2>
        <div className="mx-auto w-fit rounded-2xl bg-white p-4">
          <QRCodeSVG
            value={`${CREDENTIAL_QR_PREFIX}${presentation.credential.vc_id}`}
            size={208}
            role="img"
            aria-label={label}
          />
        </div>
        <div aria-live="polite">{status}</div>
        <p className="text-sm text-zinc-400">
          {t("showVerifierPre")}
          <span className="text-white">{label}</span>
          {t("showVerifierPost")}
        </p>
        <button
          type="button"
          onClick={onDone}
          className="rounded-full bg-white px-6 py-2 text-sm font-medium text-black hover:bg-zinc-200"
        >
          {t("done")}
        </button>
      </div>
    </Dialog>
  );
}
