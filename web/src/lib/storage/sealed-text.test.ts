import { clearSealingKey, deriveSealingKey, getSealingSalt, seal, sealingSecretFrom, unseal } from "./sealed-text.ts";
import { makeJwt } from "../../../test-support/stand-in-server.mjs";

const SEALED_FORM = /^enc1:[A-Za-z0-9+/]{16}\.(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

function decodedLength(b64: string): number {
  return atob(b64).length;
}

function replaceAt(text: string, index: number): string {
  const c = text[index];
  return text.slice(0, index) + (c === "A" ? "B" : "A") + text.slice(index + 1);
}

beforeEach(() => clearSealingKey());

describe("sealed text", () => {
  it.each([
    ["plain text", "hello"],
    ["empty text", ""],
    ["a prefix-like text", "enc2:abc.def"],
  ])("passes %s through with and without a key", async (_name, value) => {
    expect(await unseal(value)).toBe(value);
    await deriveSealingKey("secret-1");
    expect(await unseal(value)).toBe(value);
  });

  it("leaves texts plain and reads sealed ones as empty while there is no key", async () => {
    expect(await seal("hi")).toBe("hi");
    await deriveSealingKey("secret-1");
    const sealed = await seal("hi");
    clearSealingKey();
    expect(await unseal(sealed)).toBe("");
  });

  it("seals in the stored form and reads back any text", async () => {
    await deriveSealingKey("secret-1");
    for (const text of ["hello", "Grüße aus Köln — 🎙️", "x".repeat(10_000)]) {
      const sealed = await seal(text);
      expect(sealed).toMatch(SEALED_FORM);
      const [iv, out] = sealed.slice(5).split(".");
      expect(decodedLength(iv)).toBe(12);
      expect(decodedLength(out)).toBe(new TextEncoder().encode(text).length + 16);
      expect(await unseal(sealed)).toBe(text);
    }
  });

  it("seals the empty text as the tag alone and reads it back empty", async () => {
    await deriveSealingKey("secret-1");
    const sealed = await seal("");
    expect(sealed).toMatch(/^enc1:[A-Za-z0-9+/]{16}\.[A-Za-z0-9+/]{22}==$/);
    expect(await unseal(sealed)).toBe("");
  });

  it("draws a new vector for every seal", async () => {
    await deriveSealingKey("secret-1");
    const a = await seal("same");
    const b = await seal("same");
    expect(a).not.toBe(b);
    expect(a.slice(5, 21)).not.toBe(b.slice(5, 21));
    expect([await unseal(a), await unseal(b)]).toEqual(["same", "same"]);
  });

  it("reads malformed or altered values as empty text", async () => {
    await deriveSealingKey("secret-1");
    const sealed = await seal("a private memory");
    const dot = sealed.indexOf(".");
    const lastData = sealed.replace(/=+$/, "").length - 1;
    const cases = [
      "enc1:",
      "enc1:no-full-stop-here",
      replaceAt(sealed, dot + 1), // first ciphertext character
      replaceAt(sealed, lastData), // last character, where a lenient decoder ignores bits
      replaceAt(sealed, 5), // vector
      sealed.slice(0, -4), // cut tag
      `${sealed.slice(0, dot)}.@@@@`,
    ];
    for (const value of cases) expect(await unseal(value), value).toBe("");
  });

  it("gives a cleared key back on the next derivation of the same secret", async () => {
    await deriveSealingKey("secret-1");
    const sealed = await seal("remember me");
    clearSealingKey();
    expect(await unseal(sealed)).toBe("");
    await deriveSealingKey("secret-1");
    expect(await unseal(sealed)).toBe("remember me");
  });

  it("cannot read values under another secret or a new salt", async () => {
    await deriveSealingKey("secret-1");
    const sealed = await seal("remember me");
    await deriveSealingKey("secret-2");
    expect(await unseal(sealed)).toBe("");

    const oldSalt = localStorage.getItem("orva_enc_salt");
    localStorage.removeItem("orva_enc_salt");
    await deriveSealingKey("secret-1");
    expect(localStorage.getItem("orva_enc_salt")).not.toBe(oldSalt);
    expect(await unseal(sealed)).toBe("");
  });

  it("keeps one salt per device", () => {
    const salt = getSealingSalt();
    expect(salt).toHaveLength(16);
    expect(localStorage.getItem("orva_enc_salt")).toHaveLength(24);
    expect(getSealingSalt()).toEqual(salt);
  });

  it("does not install a key whose derivation was overtaken by a sign-out", async () => {
    const pending = deriveSealingKey("secret-1");
    clearSealingKey();
    await pending;
    expect(await seal("after sign-out")).toBe("after sign-out");
  });

  it("keeps the newest derivation when two overlap", async () => {
    const first = deriveSealingKey("secret-1");
    const second = deriveSealingKey("secret-2");
    await Promise.all([first, second]);
    const sealed = await seal("x");
    await deriveSealingKey("secret-2");
    expect(await unseal(sealed)).toBe("x");
  });

  it("runs without a key where Web Crypto is missing", async () => {
    vi.stubGlobal("crypto", { getRandomValues: (a: Uint8Array) => a });
    try {
      await deriveSealingKey("secret-1");
      expect(await seal("plain")).toBe("plain");
      expect(await unseal("enc1:AAAAAAAAAAAAAAAA.AAAA")).toBe("");
      expect(localStorage.getItem("orva_enc_salt")).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("sealing secret", () => {
  it("stays the same for a user across token refreshes", async () => {
    const first = makeJwt({ sub: "user-42", iat: 1000, exp: 2000 });
    const refreshed = makeJwt({ sub: "user-42", iat: 5000, exp: 6000, jti: "other" });
    expect(sealingSecretFrom(first)).toBe(sealingSecretFrom(refreshed));

    await deriveSealingKey(first);
    const sealed = await seal("what I said yesterday");
    await deriveSealingKey(refreshed);
    expect(await unseal(sealed)).toBe("what I said yesterday");
    await deriveSealingKey(makeJwt({ sub: "user-7" }));
    expect(await unseal(sealed)).toBe("");
  });

  it.each([
    ["sub", makeJwt({ sub: "u1" }), "orva-user:u1"],
    ["user_id", makeJwt({ user_id: 12 }), "orva-user:12"],
    ["uid", makeJwt({ uid: "u3" }), "orva-user:u3"],
    ["no user claim", makeJwt({ exp: 1 }), null],
    ["empty sub", makeJwt({ sub: "" }), null],
    ["unreadable payload", "aaa.!!!.bbb", "aaa.!!!.bbb"],
    ["payload not JSON", "aaa.bm90IGpzb24.bbb", null],
    ["a plain secret", "correct horse battery staple", "correct horse battery staple"],
  ])("reads the secret of %s", (_name, input, expected) => {
    expect(sealingSecretFrom(input)).toBe(expected);
  });

  it("seals under a secret of this device when the token names no user", async () => {
    await deriveSealingKey(makeJwt({ exp: 1 }));
    const sealed = await seal("not in the clear");
    expect(sealed.startsWith("enc1:")).toBe(true);
    expect(localStorage.getItem("orva_enc_device_secret")).toHaveLength(44);
    // a later session on this device, its token naming no user either
    clearSealingKey();
    await deriveSealingKey(makeJwt({ exp: 2, iat: 1 }));
    expect(await unseal(sealed)).toBe("not in the clear");
    await deriveSealingKey(makeJwt({ sub: "user-42" }));
    expect(await unseal(sealed)).toBe("");

    // another device (its own secret) cannot read it
    localStorage.removeItem("orva_enc_device_secret");
    await deriveSealingKey(makeJwt({ exp: 1 }));
    expect(await unseal(sealed)).toBe("");
  });

  it.each([
    [
      "a token naming its user",
      makeJwt({ sub: "user-42" }),
      "enc1:sm9MoeTe6U4djExJ.LX15LW5/fq48pnUV88pYo333o8+g43FmwWJ6f23pNC8=",
    ],
    [
      "a plain secret",
      "correct horse battery staple",
      "enc1:HXTPZGmexkSbdZSW.4o26gCoWpNWQs7E+okNlkgfec248eVmEZVaTozMFF9I=",
    ],
  ])("still reads a value sealed earlier under %s", async (_name, secret, stored) => {
    localStorage.setItem("orva_enc_salt", "AAECAwQFBgcICQoLDA0ODw==");
    await deriveSealingKey(secret);
    expect(await unseal(stored)).toBe("said last spring");
  });
});
