// The auth area: token refresh (single use) and the ways in. Each way in
// checks what arrives: the code it sent to the phone, the e-mail link token
// it issued, and a passkey assertion's challenge, origin, relying party and
// signature against the key registered for it.
import { createHash, createPublicKey, randomBytes, randomInt, verify } from "node:crypto";
import { badRequest, queryOf } from "./core.mjs";

/** The countries whose phone sign-in must carry the user's consent time. */
export const CONSENT_REGIONS = new Set(
  "AT BE BG HR CY CZ DK EE FI FR DE GR HU IE IT LV LT LU MT NL PL PT RO SK SI ES SE IS LI NO GB BR CH".split(" "),
);
const MAX_CODE_ATTEMPTS = 5;
const LINK_LIFETIME_MS = 15 * 60 * 1000;

const b64url = (bytes) => Buffer.from(bytes).toString("base64url");
const sha256 = (bytes) => createHash("sha256").update(bytes).digest();

function restoreAuthState(main) {
  /** Everyone who has signed in, by id: {id, phone, email, first_name, last_name, referral_code}. */
  main.users = new Map();
  /** What the service "sent": {kind: "code", to, code} and {kind: "link", to, token}, in order. */
  main.outbox = [];
  main.phoneCodes = new Map(); // phone -> {code, attempts}
  main.linkTokens = new Map(); // link token -> {email, expires}
  main.passkeyChallenges = new Set();
  /** Passkeys by credential id (base64url): {user, publicKey: KeyObject, signCount}. */
  main.passkeys = new Map();
  /** The relying party and origins a passkey assertion must name. */
  main.passkeyRpId = "localhost";
  main.passkeyOrigins = null; // null: any http(s) origin on the relying party's host
}

function userBy(main, field, value, fields = {}) {
  for (const user of main.users.values()) if (user[field] === value) return user;
  const user = {
    id: `user-${main.users.size + 1}`,
    phone: null,
    email: null,
    first_name: "",
    last_name: "",
    ...fields,
  };
  user[field] = value;
  main.users.set(user.id, user);
  return user;
}

// A session the test issued itself names a user this area has not met yet: it is met now.
function signedInAs(main, req) {
  const session = main.sessionOf(req);
  if (!session) return undefined;
  let user = main.users.get(session.user);
  if (!user) {
    user = { id: session.user, phone: null, email: null, first_name: "", last_name: "" };
    main.users.set(user.id, user);
  }
  return user;
}

/** A well-formed time of consent: ISO 8601 and within a minute of now. */
function freshConsent(value) {
  if (typeof value !== "string" || !/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/.test(value)) return false;
  return Math.abs(Date.parse(value) - Date.now()) < 60_000;
}

/** Whether `assertion` is a valid WebAuthn "get" for one of the challenges handed out; its failure or its passkey. */
export function checkAssertion(main, assertion) {
  const response = assertion?.response;
  if (assertion?.type !== "public-key" || typeof assertion.id !== "string" || typeof response !== "object")
    return { error: "malformed assertion" };
  if (assertion.rawId !== assertion.id) return { error: "rawId does not match id" };
  const passkey = main.passkeys.get(assertion.id);
  if (!passkey) return { error: "unknown passkey" };
  let client;
  try {
    client = JSON.parse(Buffer.from(response.clientDataJSON, "base64url").toString("utf8"));
  } catch {
    return { error: "clientDataJSON is not JSON" };
  }
  if (client.type !== "webauthn.get") return { error: `client data of type ${client.type}` };
  if (!main.passkeyChallenges.delete(client.challenge)) return { error: "challenge not issued or already used" };
  const origin = new URL(client.origin);
  const originOk = main.passkeyOrigins
    ? main.passkeyOrigins.includes(client.origin)
    : origin.hostname === main.passkeyRpId && /^https?:$/.test(origin.protocol);
  if (!originOk) return { error: `origin ${client.origin}` };
  const authData = Buffer.from(response.authenticatorData, "base64url");
  if (authData.length < 37 || !authData.subarray(0, 32).equals(sha256(main.passkeyRpId)))
    return { error: "authenticator data names another relying party" };
  if ((authData[32] & 0x01) === 0) return { error: "user not present" };
  const signed = Buffer.concat([authData, sha256(Buffer.from(response.clientDataJSON, "base64url"))]);
  if (!verify("sha256", signed, passkey.publicKey, Buffer.from(response.signature, "base64url")))
    return { error: "bad signature" };
  passkey.signCount = authData.readUInt32BE(33);
  return { passkey };
}

export function installAuth(main) {
  restoreAuthState(main);
  main.onReset(restoreAuthState);

  /** Keeps a passkey for `user` (the public key as a KeyObject, PEM or JWK); gives its credential id. */
  main.registerPasskey = (user, credentialId, publicKey) => {
    const key = publicKey?.type === "public" ? publicKey : createPublicKey(publicKey);
    main.passkeys.set(credentialId, { user, publicKey: key, signCount: 0 });
    return credentialId;
  };
  /** The last code sent to a phone, as the user would read it. */
  main.lastCodeFor = (phone) => main.outbox.findLast((m) => m.kind === "code" && m.to === phone)?.code;
  main.lastLinkFor = (email) => main.outbox.findLast((m) => m.kind === "link" && m.to === email)?.token;

  main.route("POST", "/auth/refresh", (req) => {
    const token = req.json?.refresh_token;
    const user = typeof token === "string" ? main.refreshTokens.get(token) : undefined;
    if (!user) return { status: 401, body: { error: "invalid refresh token" } };
    main.refreshTokens.delete(token); // single use: a second presentation is refused
    return { status: 200, body: main.issueTokens({ user }) };
  });

  main.route("POST", "/auth/phone/start", (req) => {
    const phone = req.json?.phone;
    if (typeof phone !== "string" || !/^\+\d[\d()-]{4,20}$/.test(phone)) return badRequest("Invalid phone number");
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    main.phoneCodes.set(phone, { code, attempts: 0 });
    main.outbox.push({ kind: "code", to: phone, code });
    return { status: 200, body: { ok: true } };
  });

  main.route("POST", "/auth/phone/verify", (req) => {
    const { phone, code, user_region: region, consent_at: consent, referral_code: referral } = req.json ?? {};
    const pending = typeof phone === "string" ? main.phoneCodes.get(phone) : undefined;
    if (!pending) return badRequest("No active code for this number");
    if (pending.attempts >= MAX_CODE_ATTEMPTS) return { status: 429, body: { error: "Too many attempts" } };
    if (code !== pending.code) {
      pending.attempts++;
      return badRequest("Incorrect code");
    }
    if (CONSENT_REGIONS.has(region) && !freshConsent(consent)) return badRequest("consent_at required");
    if (!CONSENT_REGIONS.has(region) && consent !== undefined) return badRequest("consent_at not asked for");
    main.phoneCodes.delete(phone);
    // A phone added after an e-mail link belongs to that link's user.
    const linked = signedInAs(main, req);
    let user;
    if (linked && linked.phone === null) {
      linked.phone = phone;
      user = linked;
    } else {
      user = userBy(main, "phone", phone, { referral_code: typeof referral === "string" ? referral : null });
    }
    return { status: 200, body: main.issueTokens({ user: user.id }) };
  });

  main.route("POST", "/auth/magic-link", (req) => {
    const email = req.json?.email;
    if (typeof email !== "string" || !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return badRequest("Invalid email");
    const token = `ml-${randomBytes(16).toString("hex")}`;
    main.linkTokens.set(token, { email, expires: Date.now() + LINK_LIFETIME_MS });
    main.outbox.push({ kind: "link", to: email, token });
    return { status: 200, body: { ok: true } };
  });

  main.route("GET", "/auth/magic-link/verify", (req) => {
    const token = queryOf(req).get("token");
    const link = token ? main.linkTokens.get(token) : undefined;
    if (!link || link.expires < Date.now()) return badRequest("Link invalid or expired");
    main.linkTokens.delete(token); // single use
    const user = userBy(main, "email", link.email);
    return {
      status: 200,
      body: {
        ...main.issueTokens({ user: user.id }),
        has_phone: user.phone !== null,
        has_name: user.first_name !== "",
      },
    };
  });

  main.route("POST", "/auth/passkey/authenticate", () => {
    const challenge = b64url(randomBytes(32));
    main.passkeyChallenges.add(challenge);
    return {
      status: 200,
      body: { challenge, rpId: main.passkeyRpId, allowCredentials: [], userVerification: "preferred", timeout: 60000 },
    };
  });

  main.route("POST", "/auth/passkey/verify", (req) => {
    const { error, passkey } = checkAssertion(main, req.json);
    if (error) return { status: 401, body: { error } };
    return { status: 200, body: main.issueTokens({ user: passkey.user }) };
  });

  main.route("PATCH", "/auth/name", (req) => {
    const user = signedInAs(main, req);
    if (!user) return { status: 401, body: { error: "unauthorized" } };
    const { first_name: first, last_name: last } = req.json ?? {};
    if (typeof first !== "string" || first.trim() === "" || first !== first.trim())
      return badRequest("first_name required");
    user.first_name = first;
    user.last_name = typeof last === "string" ? last : "";
    return { status: 200, body: { ok: true } };
  });
}
