import { CONSENT_COUNTRIES, PHONE_COUNTRIES } from "./phone-countries.ts";
import {
  assemblePhone,
  canSendCode,
  cleanCodeInput,
  cleanPhoneInput,
  countryOf,
  guessDefaultCountry,
  mapSignInError,
  phoneVerifyBody,
  redirectTarget,
} from "./sign-in-rules.ts";

const ORIGIN = "https://orva.example";

describe("redirectTarget", () => {
  it.each([
    [null, "/talk"],
    ["/account", "/account"],
    ["/documents/7?tab=notes#top", "/documents/7?tab=notes#top"],
    ["/\\evil.example", "/talk"],
    ["/\t/evil.example", "/talk"],
    ["/\n/evil.example", "/talk"],
    ["//evil.example", "/talk"],
    ["https://evil.example", "/talk"],
    [`${ORIGIN}/account`, "/talk"],
    ["/%5Cevil.example", "/talk"],
    ["/%5cevil.example", "/talk"],
    ["/%09/evil.example", "/talk"],
    ["javascript:alert(1)", "/talk"],
    ["account", "/talk"],
    ["", "/talk"],
  ])("%j goes to %s", (value, expected) => {
    expect(redirectTarget(value, ORIGIN)).toBe(expected);
  });
});

describe("phone numbers", () => {
  const US = countryOf("US");
  const GB = countryOf("GB");

  it("has every country once, with the consent countries among them", () => {
    expect(PHONE_COUNTRIES).toHaveLength(243);
    expect(new Set(PHONE_COUNTRIES.map((c) => c.code)).size).toBe(243);
    expect(CONSENT_COUNTRIES.size).toBe(33);
    for (const code of CONSENT_COUNTRIES) expect(countryOf(code).code).toBe(code);
    expect(countryOf("XK")).toMatchObject({ flag: "🇽🇰", dial: "+383" });
    expect(countryOf("ZZ").code).toBe("AF");
  });

  it.each([
    ["555 000 0000", "+15550000000"],
    ["(555) 000-0000", "+1(555)000-0000"],
  ])("the field %j with +1 is sent as %s", (field, sent) => {
    expect(assemblePhone(US, cleanPhoneInput(field))).toBe(sent);
  });

  it("keeps only what a number may hold, and six code digits", () => {
    expect(cleanPhoneInput("55a5-b0(0)0 x")).toBe("555-0(0)0 ");
    expect(cleanCodeInput("12345678")).toBe("123456");
    expect(cleanCodeInput("12a3")).toBe("123");
  });

  it.each([
    [US, "5550", false, false],
    [US, "55500", false, true],
    [GB, "7700 900123", false, false],
    [GB, "7700 900123", true, true],
  ])("Continue for %o, %j, consent %s: %s", (country, field, consent, enabled) => {
    expect(canSendCode(country, field, consent, false)).toBe(enabled);
    expect(canSendCode(country, field, consent, true)).toBe(false);
  });

  it("sends the time of consent for GB only, and leaves out members without a value", () => {
    const now = new Date("2026-03-01T10:00:00.000Z");
    const inputs = { field: "7700 900123", code: " 123456 ", sessionId: "s-1", referralCode: null, deviceId: "", now };
    expect(phoneVerifyBody({ ...inputs, country: GB })).toEqual({
      phone: "+447700900123",
      code: "123456",
      session_id: "s-1",
      user_region: "GB",
      consent_at: "2026-03-01T10:00:00.000Z",
    });
    expect(phoneVerifyBody({ ...inputs, country: US, referralCode: "abc", deviceId: "fp-1" })).toEqual({
      phone: "+17700900123",
      code: "123456",
      session_id: "s-1",
      user_region: "US",
      referral_code: "abc",
      device_fp: "fp-1",
    });
  });
});

describe("guessDefaultCountry", () => {
  it.each([
    [["fr-CA", "en"], "CA"],
    [["en"], "US"],
    [["zh-Hant-TW"], "US"],
    [["de", "pt-BR"], "BR"],
    [[], "US"],
  ])("%j starts on %s", (languages, code) => {
    expect(guessDefaultCountry(languages).code).toBe(code);
  });
});

describe("mapSignInError", () => {
  it.each([
    ["Incorrect code", "errors.incorrectCode"],
    ["No active code for this number", "errors.codeExpired"],
    ["Too many attempts", "errors.tooManyAttempts"],
    ["INVALID PHONE number", "errors.invalidPhone"],
    ["Invalid code entered", "Invalid code entered"],
    ["  ", "errors.signInFailed"],
    ["", "errors.signInFailed"],
  ])("%j shows %j", (text, shown) => {
    expect(mapSignInError(text)).toBe(shown);
  });
});
