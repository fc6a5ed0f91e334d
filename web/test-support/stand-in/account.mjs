// The account area: the signed-in user's own record, preferences, devices,
// passkeys, referral link, export and deletion; usage events and push notices.
import { createPublicKey, randomBytes } from "node:crypto";
import { badRequest, unauthorizedAnswer } from "./core.mjs";
import { coseToJwk, verifyRegistration } from "./webauthn.mjs";

const notFound = { status: 404, body: { error: "not found" } };

function challengeOf(attestation) {
  try {
    const client = JSON.parse(Buffer.from(attestation.response.clientDataJSON, "base64url").toString("utf8"));
    return typeof client.challenge === "string" ? client.challenge : null;
  } catch {
    return null;
  }
}

function freshAccount() {
  return {
    prefs: {},
    devices: [],
    /** Open passkey registration challenges. */
    challenges: new Set(),
    referral: "",
  };
}

export function installAccount(main) {
  /** What GET /user/me answers for a signed-in request, beside the user's phone and e-mail. */
  main.account = { has_name: false, first_name: "", user_region: "" };
  main.accounts = new Map();
  /** The account record of one user (created empty on first use). */
  main.accountOf = (user) => {
    let a = main.accounts.get(user);
    if (!a) {
      a = freshAccount();
      main.accounts.set(user, a);
    }
    return a;
  };
  // The user as the auth area knows them (met now when a test issued the session itself).
  const userRecord = (id) => {
    let user = main.users.get(id);
    if (!user) {
      user = { id, phone: null, email: null, first_name: "", last_name: "" };
      main.users.set(id, user);
    }
    return user;
  };
  const signedIn = (handler) => main.signedIn((req, user) => handler(req, main.accountOf(user), user));
  const passkeysOf = (user) => [...main.passkeys].filter(([, p]) => p.user === user);

  main.route("GET", "/user/me", (req) => {
    const session = main.sessionOf(req);
    if (!session) return unauthorizedAnswer();
    const user = userRecord(session.user);
    return { status: 200, body: { ...main.account, phone_number: user.phone ?? "", email: user.email ?? "" } };
  });
  main.route("POST", "/events", () => ({ status: 204 }));
  main.route("POST", "/push/notify", (req) => {
    const { body, endpoint } = req.json ?? {};
    if (typeof body !== "string" || typeof endpoint !== "string") {
      return { status: 400, body: { error: "body and endpoint required" } };
    }
    return { status: 200, body: { ok: true } };
  });

  main.route(
    "GET",
    "/user/prefs",
    signedIn((_req, a) => ({ status: 200, body: a.prefs })),
  );
  main.route(
    "PATCH",
    "/user/prefs",
    signedIn((req, a) => {
      const { sms_enabled: sms, email_enabled: email } = req.json ?? {};
      if (typeof sms !== "boolean" || typeof email !== "boolean") return badRequest("sms_enabled and email_enabled");
      a.prefs = { sms_enabled: sms, email_enabled: email };
      return { status: 200, body: a.prefs };
    }),
  );
  // A client names itself at start-up: a new device is listed, a known one seen again.
  main.route(
    "POST",
    "/auth/device",
    signedIn((req, a) => {
      const { fingerprint, name } = req.json ?? {};
      if (typeof fingerprint !== "string" || fingerprint === "") return badRequest("fingerprint required");
      const seen = { fingerprint, name: typeof name === "string" ? name : null, last_seen: main.stamp() };
      a.devices = [...a.devices.filter((d) => d.fingerprint !== fingerprint), seen];
      return { status: 200, body: { ok: true } };
    }),
  );
  main.route(
    "GET",
    "/auth/devices",
    signedIn((_req, a) => ({ status: 200, body: { devices: a.devices } })),
  );
  main.route(
    "GET",
    "/referral",
    signedIn((_req, a, user) => ({ status: 200, body: { url: a.referral || `https://orva.example/r/${user}` } })),
  );
  main.route(
    "POST",
    "/auth/phone/link",
    // The code must be the one the auth area sent to that number, as at sign-in.
    signedIn((req, _a, id) => {
      const { phone, code } = req.json ?? {};
      const pending = typeof phone === "string" ? main.phoneCodes.get(phone) : undefined;
      if (!pending) return badRequest("No active code for this number");
      if (pending.attempts >= 5) return { status: 429, body: { error: "Too many attempts" } };
      if (code !== pending.code) {
        pending.attempts++;
        return badRequest("Incorrect code");
      }
      main.phoneCodes.delete(phone);
      const owner = [...main.users.values()].find((u) => u.phone === phone && u.id !== id);
      if (owner) return { status: 409, body: { error: "This phone number belongs to another account" } };
      const user = userRecord(id);
      user.phone = phone;
      return { status: 200, body: { phone_number: phone } };
    }),
  );
  main.route(
    "POST",
    "/auth/update-email",
    signedIn((req, _a, id) => {
      const email = req.json?.email;
      if (typeof email !== "string" || !/^[^@\s]+@[^@\s]+$/.test(email)) return badRequest("invalid email");
      userRecord(id).email = email;
      return { status: 200, body: { email } };
    }),
  );

  // Passkeys: the challenge issued here must come back in the client data;
  // a registered key is kept where the auth area checks sign-ins with it.
  main.route(
    "POST",
    "/auth/passkey/register",
    signedIn((_req, a, user) => {
      const challenge = randomBytes(32).toString("base64url");
      const rpId = main.passkeyRpId;
      a.challenges.add(challenge);
      return {
        status: 200,
        body: {
          challenge,
          rp: { id: rpId, name: "Orva" },
          user: { id: Buffer.from(user).toString("base64url"), name: user, displayName: user },
          pubKeyCredParams: [
            { type: "public-key", alg: -7 },
            { type: "public-key", alg: -257 },
          ],
          authenticatorSelection: { userVerification: "preferred", residentKey: "preferred" },
          attestation: "none",
          timeout: 60000,
          excludeCredentials: passkeysOf(user).map(([id]) => ({ id, type: "public-key" })),
        },
      };
    }),
  );
  main.route(
    "POST",
    "/auth/passkey/register/verify",
    signedIn((req, a, user) => {
      // Whichever open challenge the client data names, used once.
      const challenge = challengeOf(req.json);
      if (challenge === null) return badRequest("clientDataJSON unreadable");
      if (!a.challenges.delete(challenge)) return badRequest("challenge not issued or already used");
      const checked = verifyRegistration(req.json, {
        challenge,
        rpId: main.passkeyRpId,
        origins: main.passkeyOrigins,
      });
      if (checked.error) return badRequest(checked.error);
      main.registerPasskey(
        user,
        checked.credential_id,
        createPublicKey({ key: coseToJwk(checked.public_key), format: "jwk" }),
      );
      Object.assign(main.passkeys.get(checked.credential_id), { name: "Passkey", created_at: main.stamp() });
      return { status: 200, body: { ok: true } };
    }),
  );
  main.route(
    "GET",
    "/auth/passkey/list",
    signedIn((_req, _a, user) => ({
      status: 200,
      body: {
        passkeys: passkeysOf(user).map(([credential_id, p]) => ({
          credential_id,
          name: p.name,
          created_at: p.created_at,
        })),
      },
    })),
  );
  main.route(
    "DELETE",
    "/auth/passkey/delete",
    signedIn((req, _a, user) => {
      const id = req.json?.credential_id;
      if (main.passkeys.get(id)?.user !== user) return notFound;
      main.passkeys.delete(id);
      return { status: 200, body: { ok: true } };
    }),
  );

  main.route(
    "GET",
    "/user/export",
    signedIn((_req, a, id) => ({
      status: 200,
      body: {
        user: id,
        account: { phone_number: userRecord(id).phone, email: userRecord(id).email, prefs: a.prefs },
        devices: a.devices,
        conversations: main.memoryOf ? main.memoryOf(id).turns : [],
      },
    })),
  );
  // Deletion ends every session of the user on the service's side too.
  main.route(
    "POST",
    "/user/delete",
    signedIn((_req, _a, user) => {
      main.accounts.delete(user);
      main.users.delete(user);
      for (const [id, p] of main.passkeys) if (p.user === user) main.passkeys.delete(id);
      for (const [token, session] of main.sessions) if (session.user === user) main.sessions.delete(token);
      for (const [token, owner] of main.refreshTokens) if (owner === user) main.refreshTokens.delete(token);
      return { status: 200, body: { ok: true } };
    }),
  );

  const installPatterns = () => {
    main.routePattern(
      "DELETE",
      /^\/auth\/devices\/([^/]+)$/,
      signedIn((req, a) => {
        const [fingerprint] = req.params;
        const before = a.devices.length;
        a.devices = a.devices.filter((d) => d.fingerprint !== fingerprint);
        return a.devices.length < before ? { status: 200, body: { ok: true } } : notFound;
      }),
    );
  };
  installPatterns();
  main.onReset(() => {
    main.account = { has_name: false, first_name: "", user_region: "" };
    main.accounts.clear();
    installPatterns();
  });
}
