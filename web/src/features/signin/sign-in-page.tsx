import { Suspense, useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { Link, useSearchParams } from "react-router";
import { isIOSShell, usePasskeySupport } from "../../lib/account-hooks.ts";
import { getSessionId, track } from "../../lib/analytics.ts";
import { apiFetch } from "../../lib/api-client.ts";
import { getDeviceId } from "../../lib/device-identity.ts";
import { useLocale, useTranslations, type Translator } from "../../lib/i18n.tsx";
import { readKey, writeKey } from "../../lib/session-keys.ts";
import {
  getAccessToken,
  storeTokens,
  storeTokensQuietly,
  tokenSubject,
  useHasAuthToken,
  writeTokenCookie,
  type TokenPair,
} from "../../lib/token-store.ts";
import { NoCredentialError, passkeyAssertion, type PasskeyRequestOptions } from "./passkey-sign-in.ts";
import { PHONE_COUNTRIES } from "./phone-countries.ts";
import {
  assemblePhone,
  browserLanguages,
  canSendCode,
  cleanCodeInput,
  cleanPhoneInput,
  countryOf,
  guessDefaultCountry,
  mapSignInError,
  needsConsent,
  phoneVerifyBody,
  redirectTarget,
} from "./sign-in-rules.ts";

export const REFERRAL_KEY = "orva_referral_code";

/** Every way off this page is a full page load; tests replace `go`. */
export const leavePage = {
  go(target: string): void {
    window.location.href = target;
  },
};

interface LinkAnswer extends TokenPair {
  has_phone?: boolean;
  has_name?: boolean;
}

type Outcome<T> = { ok: true; data: T } | { ok: false; error: string | null };

/** One request to the main service: its JSON on a 2xx answer, else the service's `error` text (or the thrown one). */
async function call<T>(path: string, init?: RequestInit): Promise<Outcome<T>> {
  try {
    const response = await apiFetch(path, init);
    let body: unknown = null;
    try {
      body = await response.json();
    } catch {
      // not JSON: an answer without fields
    }
    if (response.ok) return { ok: true, data: body as T };
    const error = (body as { error?: unknown } | null)?.error;
    return { ok: false, error: typeof error === "string" ? error : null };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}

const post = (body?: unknown): RequestInit => ({
  method: "POST",
  ...(body === undefined ? {} : { headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }),
});

/** An error held as a message key of this page ("errors.…") or as the service's own text. */
const shown = (t: Translator, error: string) => (error.startsWith("errors.") ? t(error) : error);

function deriveKeyQuietly(token: string) {
  void import("../../lib/storage/sealed-text.ts").then((m) => m.deriveSealingKey(token)).catch(() => {});
}

function saveNameQuietly(name: string) {
  void import("../../lib/storage/metadata.ts").then((m) => m.setMetadata("user_name", name)).catch(() => {});
}

/** The name of the user now signed in, for the switch question; null when the service does not say. */
async function currentUserName(): Promise<string | null> {
  const me = await call<{ first_name?: unknown; email?: unknown; phone?: unknown }>("/api/user/me");
  if (!me.ok || me.data === null) return null;
  for (const value of [me.data.first_name, me.data.email, me.data.phone]) {
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return null;
}

const field =
  "w-full rounded-xl border border-white/15 bg-zinc-950 px-4 py-3 text-white placeholder:text-zinc-500 focus:border-white/60 focus:outline-none";
const primary =
  "w-full rounded-full bg-white px-6 py-3 text-sm font-medium text-black disabled:cursor-not-allowed disabled:bg-zinc-700 disabled:text-zinc-300";
const quiet = "text-sm text-zinc-300 underline underline-offset-4 hover:text-white";
const linkStyle = "text-zinc-200 underline underline-offset-4 hover:text-white";

function ErrorText({ children }: { children: ReactNode }) {
  return (
    <p role="alert" className="text-sm text-red-300">
      {children}
    </p>
  );
}

function SignInForm() {
  const t = useTranslations("signin");
  const locale = useLocale();
  const [query] = useSearchParams();
  const linkToken = query.get("token");
  const target = useMemo(() => redirectTarget(query.get("redirect"), window.location.origin), [query]);

  const [step, setStep] = useState<"phone" | "otp">("phone");
  const [method, setMethod] = useState<"phone" | "email">("phone");
  const [emailState, setEmailState] = useState<"input" | "sent">("input");
  const [needsPhone, setNeedsPhone] = useState(false);
  const [nameStep, setNameStep] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [passkeyBusy, setPasskeyBusy] = useState(false);
  const [passkeyError, setPasskeyError] = useState<string | null>(null);
  const [country, setCountry] = useState(() => guessDefaultCountry(browserLanguages()));
  const [phone, setPhone] = useState("");
  const [consent, setConsent] = useState(false);
  const [code, setCode] = useState("");
  const [email, setEmail] = useState("");
  const [firstName, setFirstName] = useState("");
  const [lastName, setLastName] = useState("");
  // A link being checked, or a link for another user awaiting the answer: the session stays as it is meanwhile.
  const [linkPending, setLinkPending] = useState(linkToken !== null);
  const [switchAsk, setSwitchAsk] = useState<{ pair: LinkAnswer; name: string | null } | null>(null);
  const leaving = useRef(false);

  const signedIn = useHasAuthToken();
  const passkeys = usePasskeySupport();

  const leave = (to: string) => {
    leaving.current = true;
    leavePage.go(to);
  };

  const regionNames = useMemo(() => {
    try {
      return new Intl.DisplayNames([locale], { type: "region" });
    } catch {
      return null;
    }
  }, [locale]);
  const regionName = (code: string) => {
    try {
      return regionNames?.of(code) ?? code;
    } catch {
      return code;
    }
  };

  useEffect(() => {
    const ref = query.get("ref")?.trim();
    if (ref) writeKey(REFERRAL_KEY, ref);
  }, [query]);

  const applyLink = (pair: LinkAnswer) => {
    storeTokensQuietly(pair.access_token, pair.refresh_token);
    deriveKeyQuietly(pair.access_token);
    if (pair.has_phone === false) {
      setNeedsPhone(true);
      setMethod("phone");
      setStep("phone");
    } else if (pair.has_name === false) {
      setNameStep(true);
    } else {
      leave(target);
      return;
    }
    setLinkPending(false);
  };

  // Each link is checked once; a later link (a deep link while this page shows) is checked in its turn.
  const checkedLink = useRef<string | null>(null);
  useEffect(() => {
    if (linkToken === null || checkedLink.current === linkToken) return;
    checkedLink.current = linkToken;
    setLinkPending(true);
    setError(null);
    void (async () => {
      const answer = await call<LinkAnswer>(`/api/auth/magic-link/verify?token=${encodeURIComponent(linkToken)}`);
      if (checkedLink.current !== linkToken) return;
      if (!answer.ok || typeof answer.data?.access_token !== "string") {
        setError(answer.ok ? "errors.linkInvalid" : (answer.error ?? "errors.linkInvalid"));
        setMethod("email");
        setLinkPending(false);
        return;
      }
      const current = getAccessToken();
      const before = current === null ? null : tokenSubject(current);
      if (current !== null && before !== tokenSubject(answer.data.access_token)) {
        setSwitchAsk({ pair: answer.data, name: await currentUserName() });
        return;
      }
      applyLink(answer.data);
    })();
    // applyLink reads the page's state as it is when the answer comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [linkToken]);

  useEffect(() => {
    if (!signedIn || linkPending || needsPhone || nameStep || leaving.current) return;
    if (getAccessToken() === null) return;
    writeTokenCookie();
    leave(target);
  }, [signedIn, linkPending, needsPhone, nameStep, target]);

  const fullPhone = assemblePhone(country, phone);

  async function sendCode(event: FormEvent) {
    event.preventDefault();
    if (phone.trim().length < 5 || !canSendCode(country, phone, consent, busy)) return;
    setBusy(true);
    setError(null);
    const deviceId = getDeviceId();
    const answer = await call(
      "/api/auth/phone/start",
      post({ phone: fullPhone, ...(deviceId ? { device_fp: deviceId } : {}) }),
    );
    setBusy(false);
    if (answer.ok) setStep("otp");
    else setError(answer.error ? mapSignInError(answer.error) : "errors.couldNotSendCode");
  }

  async function verifyCode(event: FormEvent) {
    event.preventDefault();
    if (busy || code.length < 4) return;
    setBusy(true);
    setError(null);
    const body = phoneVerifyBody({
      country,
      field: phone,
      code,
      sessionId: getSessionId(),
      referralCode: readKey(REFERRAL_KEY),
      deviceId: getDeviceId(),
    });
    const answer = await call<TokenPair>("/api/auth/phone/verify", post(body));
    if (answer.ok && typeof answer.data?.access_token === "string") {
      leaving.current = true;
      storeTokens(answer.data.access_token, answer.data.refresh_token);
      track("user_signed_in", { redirect: target, session_id: getSessionId() });
      leave(target);
      return;
    }
    setBusy(false);
    setError(mapSignInError(answer.ok ? "" : (answer.error ?? "")));
  }

  async function sendLink(event: FormEvent) {
    event.preventDefault();
    if (busy || email.trim() === "") return;
    setBusy(true);
    setError(null);
    const answer = await call("/api/auth/magic-link", post({ email: email.trim() }));
    setBusy(false);
    if (answer.ok) setEmailState("sent");
    else setError(answer.error ?? "errors.failedSendLink");
  }

  async function saveName(event: FormEvent) {
    event.preventDefault();
    const first = firstName.trim();
    if (busy || first === "") return;
    setBusy(true);
    setError(null);
    const answer = await call("/api/auth/name", {
      method: "PATCH",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ first_name: first, last_name: lastName.trim() }),
    });
    if (answer.ok) {
      saveNameQuietly(first);
      leave(target);
      return;
    }
    setBusy(false);
    setError(answer.error ?? "errors.failedSaveName");
  }

  async function signInWithPasskey() {
    setPasskeyBusy(true);
    setPasskeyError(null);
    try {
      const options = await call<PasskeyRequestOptions>("/api/auth/passkey/authenticate", { method: "POST" });
      if (!options.ok) throw new Error(options.error ?? "");
      const assertion = await passkeyAssertion(options.data, isIOSShell());
      const answer = await call<TokenPair>("/api/auth/passkey/verify", post(assertion));
      if (!answer.ok || typeof answer.data?.access_token !== "string")
        throw new Error(answer.ok ? "" : (answer.error ?? ""));
      leaving.current = true;
      storeTokens(answer.data.access_token, answer.data.refresh_token);
      leave(target);
    } catch (e) {
      const err = e as { name?: string; message?: string };
      if (e instanceof NoCredentialError) setPasskeyError("errors.signInFailed");
      else if (
        err?.name === "NotAllowedError" ||
        String(err?.message ?? e)
          .toLowerCase()
          .includes("passkey dismissed")
      )
        setPasskeyError("errors.passkeyDismissed");
      else setPasskeyError(err?.message || (typeof e === "string" && e) || "errors.signInFailed");
    } finally {
      setPasskeyBusy(false);
    }
  }

  function answerSwitch(yes: boolean) {
    const ask = switchAsk;
    setSwitchAsk(null);
    if (yes && ask) applyLink(ask.pair);
    else setLinkPending(false);
  }

  const addPhone = needsPhone && !nameStep;
  const label = nameStep ? t("label.almostThere") : step === "otp" ? t("label.verify") : t("label.signIn");
  const heading = nameStep
    ? t("heading.name")
    : step === "otp"
      ? t("heading.code")
      : addPhone
        ? t("heading.addPhone")
        : method === "email" && emailState === "sent"
          ? t("heading.emailSent")
          : t("heading.welcome");
  const showSwitch = step !== "otp" && !addPhone && !nameStep;
  const showPasskey = passkeys && step !== "otp" && !addPhone && !nameStep && emailState !== "sent";
  const legal = {
    privacy: (text: ReactNode) => (
      <Link to="/legal/privacy" className={linkStyle}>
        {text}
      </Link>
    ),
    terms: (text: ReactNode) => (
      <Link to="/legal/terms" className={linkStyle}>
        {text}
      </Link>
    ),
  };

  if (switchAsk) {
    return (
      <Column label={t("label.signIn")} heading={t("switchAccount.heading")}>
        <p className="text-zinc-300">
          {switchAsk.name !== null
            ? t("switchAccount.question", { name: switchAsk.name })
            : t("switchAccount.questionUnnamed")}
        </p>
        <div className="mt-8 flex flex-col gap-3">
          <button type="button" className={primary} onClick={() => answerSwitch(true)}>
            {t("switchAccount.yes")}
          </button>
          <button
            type="button"
            className="w-full rounded-full border border-white/30 px-6 py-3 text-sm text-white hover:border-white"
            onClick={() => answerSwitch(false)}
          >
            {t("switchAccount.no")}
          </button>
        </div>
      </Column>
    );
  }

  if (linkPending) {
    return (
      <Column label={t("label.signIn")} heading={t("heading.welcome")}>
        <p role="status" className="text-zinc-300">
          {t("checkingLink")}
        </p>
      </Column>
    );
  }

  return (
    <Column label={label} heading={heading}>
      {nameStep && <p className="mb-8 text-zinc-300">{t("sub.name")}</p>}
      {addPhone && step === "phone" && <p className="mb-8 text-zinc-300">{t("sub.addPhone")}</p>}
      {step === "otp" && !nameStep && (
        <p className="mb-8 text-zinc-300">
          {t("sub.sentTo", { phone: fullPhone })}{" "}
          {!addPhone && (
            <button
              type="button"
              className={quiet}
              onClick={() => {
                setStep("phone");
                setCode("");
                setError(null);
              }}
            >
              {t("sub.change")}
            </button>
          )}
        </p>
      )}

      {showSwitch && (
        <div role="group" aria-label={t("method.label")} className="mb-8 flex rounded-full border border-white/15 p-1">
          {(["phone", "email"] as const).map((m) => (
            <button
              key={m}
              type="button"
              aria-pressed={method === m}
              className={`flex-1 rounded-full px-4 py-2 text-sm ${method === m ? "bg-white text-black" : "text-zinc-300 hover:text-white"}`}
              onClick={() => {
                setError(null);
                setMethod(m);
                if (m === "phone") setEmailState("input");
                else setStep("phone");
              }}
            >
              {t(`method.${m}`)}
            </button>
          ))}
        </div>
      )}

      {nameStep ? (
        <form onSubmit={saveName} className="flex flex-col gap-4">
          <label className="flex flex-col gap-2 text-sm text-zinc-300">
            {t("name.first")}
            <input
              className={field}
              value={firstName}
              onChange={(e) => setFirstName(e.target.value)}
              placeholder={t("name.firstPlaceholder")}
              autoComplete="given-name"
              required
              autoFocus
            />
          </label>
          <label className="flex flex-col gap-2 text-sm text-zinc-300">
            {t("name.last")}
            <input
              className={field}
              value={lastName}
              onChange={(e) => setLastName(e.target.value)}
              placeholder={t("name.lastPlaceholder")}
              autoComplete="family-name"
            />
          </label>
          {error && <ErrorText>{shown(t, error)}</ErrorText>}
          <button type="submit" className={primary} disabled={busy || firstName.trim() === ""}>
            {busy ? t("name.saving") : t("name.continue")}
          </button>
        </form>
      ) : method === "phone" && step === "phone" ? (
        <form onSubmit={sendCode} className="flex flex-col gap-4">
          <label htmlFor="signin-phone" className="text-sm text-zinc-300">
            {t("phone.label")}
          </label>
          <div className="flex gap-2">
            <select
              aria-label={t("phone.country")}
              className="rounded-xl border border-white/15 bg-zinc-950 px-3 py-3 text-white focus:border-white/60 focus:outline-none"
              value={country.code}
              onChange={(e) => {
                setCountry(countryOf(e.target.value));
                setConsent(false);
              }}
            >
              {PHONE_COUNTRIES.map((c) => (
                <option key={c.code} value={c.code} title={regionName(c.code)}>
                  {`${c.flag} ${c.dial}`}
                </option>
              ))}
            </select>
            <input
              id="signin-phone"
              type="tel"
              className={field}
              value={phone}
              onChange={(e) => setPhone(cleanPhoneInput(e.target.value))}
              placeholder={t("phone.placeholder")}
              autoComplete="tel-national"
              autoFocus
            />
          </div>
          {needsConsent(country) && (
            <label className="flex items-start gap-3 text-sm text-zinc-300">
              <input
                type="checkbox"
                className="mt-1 rounded border-white/30 bg-zinc-950"
                checked={consent}
                onChange={(e) => setConsent(e.target.checked)}
              />
              <span>{t.rich("phone.consent", legal)}</span>
            </label>
          )}
          {error && <ErrorText>{shown(t, error)}</ErrorText>}
          <button type="submit" className={primary} disabled={!canSendCode(country, phone, consent, busy)}>
            {busy ? t("phone.sending") : t("phone.continue")}
          </button>
        </form>
      ) : method === "phone" ? (
        <form onSubmit={verifyCode} className="flex flex-col gap-4">
          <label className="flex flex-col gap-2 text-sm text-zinc-300">
            {t("code.label")}
            <input
              className={`${field} text-center text-2xl tracking-[0.5em]`}
              value={code}
              onChange={(e) => setCode(cleanCodeInput(e.target.value))}
              placeholder="000000"
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={6}
              autoFocus
            />
          </label>
          {error && <ErrorText>{shown(t, error)}</ErrorText>}
          <button type="submit" className={primary} disabled={busy || code.length < 4}>
            {busy ? t("code.verifying") : t("code.signIn")}
          </button>
        </form>
      ) : emailState === "sent" ? (
        <div className="flex flex-col gap-4 text-zinc-300">
          <p>{t.rich("email.sentTo", { emailAddress: <strong className="text-white">{email.trim()}</strong> })}</p>
          <p>{t("email.sentHint")}</p>
          <button
            type="button"
            className={`${quiet} self-start`}
            onClick={() => {
              setEmailState("input");
              setError(null);
            }}
          >
            {t("email.different")}
          </button>
        </div>
      ) : (
        <form onSubmit={sendLink} className="flex flex-col gap-4">
          <label className="flex flex-col gap-2 text-sm text-zinc-300">
            {t("email.label")}
            <input
              type="email"
              className={field}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              placeholder={t("email.placeholder")}
              autoComplete="email"
              autoFocus
            />
          </label>
          {error && <ErrorText>{shown(t, error)}</ErrorText>}
          <button type="submit" className={primary} disabled={busy || email.trim() === ""}>
            {busy ? t("email.sending") : t("email.send")}
          </button>
        </form>
      )}

      {showPasskey && (
        <div className="mt-8 flex flex-col gap-4">
          <div className="flex items-center gap-4 text-xs text-zinc-400 uppercase">
            <span className="h-px flex-1 bg-white/15" />
            {t("passkey.or")}
            <span className="h-px flex-1 bg-white/15" />
          </div>
          {passkeyError && <ErrorText>{shown(t, passkeyError)}</ErrorText>}
          <button
            type="button"
            className="w-full rounded-full border border-white/30 px-6 py-3 text-sm text-white hover:border-white disabled:text-zinc-400"
            disabled={passkeyBusy}
            onClick={() => void signInWithPasskey()}
          >
            {passkeyBusy ? t("passkey.verifying") : t("passkey.button")}
          </button>
        </div>
      )}

      <p className="mt-12 text-xs text-zinc-400">{t.rich("footer", legal)}</p>
    </Column>
  );
}

function Column({ label, heading, children }: { label: string; heading: string; children: ReactNode }) {
  return (
    <main className="min-h-screen bg-black px-6 pt-28 pb-16 text-white">
      <div className="mx-auto w-full max-w-sm">
        <p className="mb-3 text-xs tracking-widest text-zinc-400 uppercase">{label}</p>
        <h1 className="mb-4 text-3xl font-light">{heading}</h1>
        {children}
      </div>
    </main>
  );
}

export default function SignIn() {
  return (
    <Suspense fallback={<div className="min-h-screen bg-black" />}>
      <SignInForm />
    </Suspense>
  );
}
