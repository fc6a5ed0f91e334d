// The sign-in page's rules that need no screen: where to go afterwards, how a
// phone number is put together and what a verification sends, which country
// to start on, and how the service's error texts are shown.
import { CONSENT_COUNTRIES, PHONE_COUNTRIES, type PhoneCountry } from "./phone-countries.ts";

export const DEFAULT_REDIRECT = "/talk";

/**
 * The address to go to after signing in: `value` only when it is a path of this
 * site. Browsers read "\" as "/" and drop tabs and line breaks, so such forms,
 * raw or percent-encoded, are refused rather than reasoned about.
 */
export function redirectTarget(value: string | null, origin: string): string {
  if (value === null || !value.startsWith("/") || value.startsWith("//")) return DEFAULT_REDIRECT;
  const control = [...value].some((c) => c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f);
  if (control || /\\|%5c|%0[9ad]/i.test(value)) return DEFAULT_REDIRECT;
  try {
    const url = new URL(value, origin);
    if (url.origin !== origin || !url.pathname.startsWith("/") || url.pathname.startsWith("//"))
      return DEFAULT_REDIRECT;
    return url.pathname + url.search + url.hash;
  } catch {
    return DEFAULT_REDIRECT;
  }
}

/** The phone field as typed: only digits, spaces, "-", "(" and ")" stay. */
export const cleanPhoneInput = (typed: string): string => typed.replace(/[^\d\s()-]/g, "");

/** The code field as typed: digits only, at most six. */
export const cleanCodeInput = (typed: string): string => typed.replace(/\D/g, "").slice(0, 6);

/** The number sent: the country's calling code, then the field without white space. */
export const assemblePhone = (country: PhoneCountry, field: string): string => country.dial + field.replace(/\s/g, "");

export const needsConsent = (country: PhoneCountry): boolean => CONSENT_COUNTRIES.has(country.code);

/** Whether "Continue" of the phone step may be pressed. */
export function canSendCode(country: PhoneCountry, field: string, consented: boolean, busy: boolean): boolean {
  return !busy && field.trim().length >= 5 && (!needsConsent(country) || consented);
}

export interface VerifyInputs {
  country: PhoneCountry;
  field: string;
  code: string;
  sessionId: string;
  referralCode: string | null;
  deviceId: string;
  now?: Date;
}

/** The body of the phone verification; members without a value are left out. */
export function phoneVerifyBody(inputs: VerifyInputs): Record<string, string> {
  const body: Record<string, string> = {
    phone: assemblePhone(inputs.country, inputs.field),
    code: inputs.code.trim(),
    session_id: inputs.sessionId,
    user_region: inputs.country.code,
  };
  if (needsConsent(inputs.country)) body.consent_at = (inputs.now ?? new Date()).toISOString();
  if (inputs.referralCode) body.referral_code = inputs.referralCode;
  if (inputs.deviceId) body.device_fp = inputs.deviceId;
  return body;
}

/** The country row a code names; an unknown one is the menu's first row. */
export const countryOf = (code: string): PhoneCountry =>
  PHONE_COUNTRIES.find((c) => c.code === code) ?? PHONE_COUNTRIES[0]!;

/** The country the browser's languages point at (their region part), else the United States. */
export function guessDefaultCountry(languages: readonly string[]): PhoneCountry {
  for (const tag of languages) {
    const region = tag.split("-")[1]?.toUpperCase();
    const row = region ? PHONE_COUNTRIES.find((c) => c.code === region) : undefined;
    if (row) return row;
  }
  return countryOf("US");
}

/** The browser's languages, as `guessDefaultCountry` reads them. */
export function browserLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  return navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
}

/** A phone-flow error: a message key of the page ("errors.…") or the service's own text. */
export function mapSignInError(text: string): string {
  const lower = text.toLowerCase();
  if (lower.includes("incorrect code")) return "errors.incorrectCode";
  if (lower.includes("no active code")) return "errors.codeExpired";
  if (lower.includes("too many")) return "errors.tooManyAttempts";
  if (lower.includes("invalid phone")) return "errors.invalidPhone";
  return text.trim() !== "" ? text : "errors.signInFailed";
}
