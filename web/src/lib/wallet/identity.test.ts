import { credentialLabel, isVerifiedReply, parseConnectionQr, userIdOfQr } from "./identity.ts";

describe("scanned connections", () => {
  it.each([
    ["ORVA:USER:  abcdefghijklmnop ", { name: "Orva contact", handle: "abcdefghij" }],
    ["orva:user:u1", { name: "Orva contact", handle: "u1" }],
    ['{"name":"Ada","handle":"@ada","verified":1}', { name: "Ada", handle: "@ada" }],
    ['{"handle":"@x"}', { name: '{"handle":"@x"}', handle: "@x" }],
    ["42", { name: "42", handle: null }],
    ["[1,2]", { name: "[1,2]", handle: null }],
    ["just a note", { name: "just a note", handle: null }],
  ])("%j adds %j, unverified whatever it claims", (text, expected) => {
    expect(parseConnectionQr(text)).toEqual({ ...expected, verified: false });
  });

  it("reads the user id of a user code only", () => {
    expect(userIdOfQr("Orva:User: abc123 ")).toBe("abc123");
    expect(userIdOfQr("orva:user:")).toBeNull();
    expect(userIdOfQr("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed")).toBeNull();
  });
});

describe("verify answers", () => {
  it.each([
    [{ verified: true }, true],
    [{ valid: true }, true],
    [{ isValid: true }, true],
    [{ status: "VALID" }, true],
    [{ status: "Verified" }, true],
    [{ status: "ok" }, true],
    [{ status: "not valid" }, false],
    [{ status: "not verified" }, false],
    [{ status: "invalid" }, false],
    [{ status: "revoked" }, false],
    [{ status: "unverified" }, false],
    [{ status: "ok?" }, false],
    [{ verified: "true" }, false],
    [null, false],
    ["verified", false],
  ])("%j is verified: %s", (answer, expected) => {
    expect(isVerifiedReply(answer)).toBe(expected);
  });
});

describe("credential labels", () => {
  it.each([
    ["VerifiableSkillCredential", "Skill"],
    ["ProofOfAgeCredential", "Proof Of Age"],
    ["age_over_18", "age over 18"],
    ["driver--licence", "driver licence"],
    ["Credential", "Credential"],
    ["VerifiableCredential", "Credential"],
    ["", "Credential"],
    [undefined, "Credential"],
  ])("%j reads %j", (type, label) => {
    expect(credentialLabel(type)).toBe(label);
  });
});
