import { mapPhoneLinkError, maskPhone } from "./phone-format.ts";

describe("maskPhone", () => {
  it.each([
    ["+44 7700 900123", "+4 *** *** 0123"],
    ["+15550001234", "+1 *** *** 1234"],
    ["07700 900123", "0 *** *** 0123"],
    ["+1 23", "+1 23"],
    ["123", "123"],
    ["", ""],
  ])("%j shows as %j", (phone, shown) => {
    expect(maskPhone(phone)).toBe(shown);
  });
});

describe("mapPhoneLinkError", () => {
  it.each([
    ["Invalid phone number", "errors.invalidPhone"],
    ["phone number already in use", "errors.invalidPhone"],
    ["Rate limit exceeded", "errors.tooManyAttempts"],
    ["Too many requests", "errors.tooManyAttempts"],
    ["Code expired", "errors.codeExpired"],
    ["Incorrect code", "errors.incorrectCode"],
    ['400: {"error":"invalid code"}', "errors.incorrectCode"],
    ["wrong CODE", "errors.incorrectCode"],
    ["Account suspended", "Account suspended"],
    ["", "errors.verificationFailed"],
  ])("%j gives %j", (text, key) => {
    expect(mapPhoneLinkError(text)).toBe(key);
  });

  it("takes the first matching rule: a phone number rate limit is about the number", () => {
    expect(mapPhoneLinkError("phone number rate limited")).toBe("errors.invalidPhone");
  });
});
