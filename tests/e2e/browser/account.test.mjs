// The account page in Debian's chromium against the stand-in: its content in
// every language at phone and desktop width, axe-core, the keyboard alone, a
// passkey registered through chromium's virtual authenticator (the stand-in
// checks the challenge, origin, relying party and credential it names), the
// truth told when the service is unreachable, and a sign-out that leaves
// nothing of the session behind.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  LANGUAGES,
  WIDTHS,
  assertAccessible,
  assertFitsWidth,
  keyboardWalk,
  messagesOf,
  startPageCheck,
  tabTo,
} from "../support/page-check.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const { startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

let standIn, check;

async function until(condition, what, ms = 10_000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

before(async () => {
  standIn = await startStandIn();
  check = await startPageCheck(standIn);
});

after(async () => {
  await check?.close();
  await standIn?.close();
});

beforeEach(() => standIn.reset());

/** A signed-in user with a phone, an address, this device and another; the storage the page starts with. */
function signedInUser() {
  const main = standIn.main;
  main.account = { has_name: true, first_name: "Ada", user_region: "GB" };
  main.users.set("user-1", { id: "user-1", phone: "+447700900123", email: "ada@example.com", first_name: "Ada", last_name: "" });
  main.accountOf("user-1").devices = [{ fingerprint: "fp-phone", name: "Phone", last_seen: "2026-02-01T10:00:00Z" }];
  const tokens = main.issueTokens({ user: "user-1" });
  return {
    tokens,
    storage: {
      orva_token: tokens.access_token,
      orva_refresh_token: tokens.refresh_token,
      orva_onboarding_done: "1",
      orva_walkthrough_seen: "1",
    },
  };
}

/**
 * The account page as this browser's device: the page names its device to the
 * service as it starts, so the page is loaded once more to list it. Gives the
 * view, the page's messages and the device's fingerprint.
 */
async function openAccount(options) {
  const before = standIn.main.calls("POST", "/auth/device").length;
  const view = await check.open("/account", options);
  await until(() => standIn.main.calls("POST", "/auth/device").length > before, "the device's registration");
  const fingerprint = standIn.main.calls("POST", "/auth/device").at(-1).json.fingerprint;
  await view.page.reload();
  const t = messagesOf(options.language ?? "en", "account");
  await view.page.getByRole("heading", { level: 1, name: t.heading }).waitFor();
  return { ...view, t, fingerprint };
}

const SECTIONS = (t, s) => [
  t.invite.heading,
  t.phone.heading,
  t.email.heading,
  s.passkey.heading,
  t.notifications.heading,
  t.devices.heading,
  t.export.heading,
  t.language.heading,
  t.appearance.heading,
  t.privacy.heading,
  t.sync.heading,
  t.danger.heading,
];

for (const width of WIDTHS) {
  test(`the account page in every language at ${width} px: its content, axe, the keyboard`, async () => {
    for (const language of LANGUAGES) {
      const { storage } = signedInUser();
      const view = await openAccount({ language, width, storage });
      const { page, t } = view;
      const signin = messagesOf(language, "signin");
      await page.getByRole("button", { name: t.invite.copy }).waitFor();
      const headings = await page.locator("main h2").allTextContents();
      assert.deepEqual(headings, SECTIONS(t, signin), `${language}: the sections in order`);
      assert.equal(await page.getByText("+4 *** *** 0123").count(), 1, `${language}: the masked phone`);
      assert.equal(await page.getByText("ada@example.com").count(), 1);
      const mine = page.getByRole("listitem").filter({ hasText: t.devices.thisDevice });
      assert.equal(await mine.getByRole("button", { name: t.devices.wipe }).count(), 1, `${language}: this device`);
      assert.equal(await page.getByRole("heading", { name: t.dataAccess.heading }).count(), 0, "no data access in a browser");
      assert.equal(await page.locator("html").getAttribute("dir"), language === "ar" ? "rtl" : "ltr");
      await assertAccessible(page, `/account in ${language} at ${width} px`);
      await assertFitsWidth(page);
      const stops = await keyboardWalk(page, { max: 80 });
      for (const name of [t.export.button, t.sync.now, t.danger.delete, signin.passkey.register]) {
        assert.ok(
          stops.some((s) => s.name === name),
          `${language} ${width}: Tab reaches "${name}" (${stops.map((s) => s.name).join(" | ")})`,
        );
      }
      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
    }
  });
}

test("with the keyboard alone: a notification switch saves on the service, and deletion asks and can be cancelled", async () => {
  const { storage } = signedInUser();
  const { page, t, errors, close } = await openAccount({ storage });
  await tabTo(page, t.notifications.sms);
  await page.keyboard.press("Space");
  await page.getByText(t.notifications.saved).waitFor();
  assert.deepEqual(standIn.main.accountOf("user-1").prefs, { sms_enabled: true, email_enabled: true });

  await tabTo(page, t.danger.delete);
  await page.keyboard.press("Enter");
  await page.getByText(t.danger.confirmTitle).waitFor();
  await tabTo(page, t.cancel);
  await page.keyboard.press("Enter");
  await page.getByRole("button", { name: t.danger.delete }).waitFor();
  assert.equal(standIn.main.calls("POST", "/user/delete").length, 0);
  assert.deepEqual(errors, []);
  await close();
});

test("a passkey registered through chromium's virtual authenticator is checked by the stand-in and listed", async () => {
  const { storage } = signedInUser();
  const view = await check.open("/signin", { storage });
  const { page } = view;
  // A relying party is a domain name: the page runs on localhost, not 127.0.0.1.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("WebAuthn.enable");
  const { authenticatorId } = await cdp.send("WebAuthn.addVirtualAuthenticator", {
    options: { protocol: "ctap2", transport: "internal", hasResidentKey: true, hasUserVerification: true, isUserVerified: true },
  });
  await page.goto(`${check.base.replace("127.0.0.1", "localhost")}/account`);
  const t = messagesOf("en", "account");
  const s = messagesOf("en", "signin");
  await page.getByText(t.passkeys.none).waitFor();
  await page.getByRole("button", { name: s.passkey.register }).click();
  await page.getByText(s.passkey.registered).waitFor();
  await page.getByText(t.passkeys.unnamed, { exact: true }).waitFor();

  const { credentials } = await cdp.send("WebAuthn.getCredentials", { authenticatorId });
  assert.equal(credentials.length, 1);
  const id = Buffer.from(credentials[0].credentialId, "base64").toString("base64url");
  const kept = standIn.main.passkeys.get(id);
  assert.equal(kept?.user, "user-1", "the stand-in kept the authenticator's credential for the user");
  const verify = standIn.main.calls("POST", "/auth/passkey/register/verify");
  assert.equal(verify.length, 1);
  const client = JSON.parse(Buffer.from(verify[0].json.response.clientDataJSON, "base64url").toString("utf8"));
  const issued = standIn.main.calls("POST", "/auth/passkey/register");
  assert.equal(issued.length, 1);
  assert.equal(client.type, "webauthn.create");
  assert.equal(new URL(client.origin).hostname, "localhost");

  // The same challenge presented again is refused: it was good once.
  const replay = await fetch(`${standIn.main.url}/auth/passkey/register/verify`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${storage.orva_token}`, origin: client.origin },
    body: verify[0].body,
  });
  assert.equal(replay.status, 400);

  // Removed on the page, gone on the service.
  const passkeysSection = page.getByRole("region", { name: s.passkey.heading });
  await passkeysSection.getByRole("button", { name: t.remove }).click();
  await page.getByText(t.passkeys.none).waitFor();
  assert.equal(standIn.main.passkeys.has(id), false);

  // A service that refuses this origin: the page shows its words, and nothing is kept.
  standIn.main.passkeyOrigins = ["https://elsewhere.example"];
  await page.getByRole("button", { name: s.passkey.register }).click();
  await passkeysSection.getByRole("alert").filter({ hasText: /^origin http:\/\/localhost:\d+$/ }).waitFor();
  assert.equal(standIn.main.passkeys.size, 0);
  assert.deepEqual(view.errors, []);
  await cdp.send("WebAuthn.removeVirtualAuthenticator", { authenticatorId });
  await view.close();
});

test("Sync Now with the service unreachable says it failed and moves no time; reachable, it says Synced", async () => {
  const { storage } = signedInUser();
  const { page, t, context, errors, close } = await openAccount({
    storage: { ...storage, orva_sync_conversations: "true" },
  });
  const down = (route) => route.abort("connectionrefused");
  await context.route("**/sync/**", down);
  await page.getByRole("button", { name: t.sync.now }).click();
  await page.getByRole("button", { name: t.sync.failed }).waitFor();
  assert.equal(await page.getByText(/^Last synced/).count(), 0);

  await context.unroute("**/sync/**", down);
  await page.getByRole("button", { name: t.sync.now }).waitFor({ timeout: 6000 });
  await page.getByRole("button", { name: t.sync.now }).click();
  await page.getByRole("button", { name: t.sync.synced }).waitFor();
  await page.getByText(/^Last synced/).waitFor();
  assert.ok(standIn.main.calls("GET", "/sync/conversations").length >= 1);
  assert.deepEqual(errors, []);
  await close();
});

test("Wipe & sign out lands on sign-in with no token anywhere, and no later 401 renews the session", async () => {
  const { storage, tokens } = signedInUser();
  const { page, t, context, close, fingerprint } = await openAccount({ storage });
  await page.getByRole("button", { name: t.devices.wipe }).click();
  await page.waitForURL(/\/signin$/);
  const left = await page.evaluate(() => ({
    token: localStorage.getItem("orva_token"),
    refresh: localStorage.getItem("orva_refresh_token"),
    velmi: localStorage.getItem("velmi_token"),
    fingerprint: localStorage.getItem("orva_device_fingerprint"),
  }));
  assert.deepEqual(left, { token: null, refresh: null, velmi: null, fingerprint: null });
  assert.equal((await context.cookies()).filter((c) => c.name === "orva_token" && c.value).length, 0);
  // Sent with keepalive, so the page load that followed did not cancel it.
  await until(() => standIn.main.calls("DELETE", `/auth/devices/${fingerprint}`).length === 1, "the device DELETE");
  const removed = standIn.main.calls("DELETE", `/auth/devices/${fingerprint}`);
  assert.equal(removed[0].headers.authorization, `Bearer ${tokens.access_token}`);
  assert.deepEqual(standIn.main.accountOf("user-1").devices.map((d) => d.fingerprint), ["fp-phone"]);
  // The old token is refused from now on; a signed-in page asked for afterwards stays out of reach.
  standIn.main.expire(tokens.access_token);
  const seen = standIn.main.requests.length;
  await page.goto(`${check.base}/account`);
  await page.waitForURL(/\/signin$/);
  const after = standIn.main.requests.slice(seen);
  assert.equal(after.filter((r) => r.pathname === "/auth/refresh").length, 0, "no renewal asked for");
  assert.equal(after.filter((r) => r.headers.authorization).length, 0, "no request carries a token");
  assert.equal(await page.evaluate(() => localStorage.getItem("orva_token")), null);
  await close();
});
