// The sign-in page of the web build in Debian's chromium against the stand-in:
// its texts in every language at phone and desktop width, axe-core, the
// keyboard alone from number to "/talk", where an unsafe redirect lands, and a
// passkey sign-in through chromium's virtual authenticator whose assertion the
// stand-in verifies (challenge, origin, relying party, signature).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { generateKeyPairSync, randomBytes } from "node:crypto";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  LANGUAGES,
  WIDTHS,
  assertAccessible,
  assertFitsWidth,
  focusedControl,
  keyboardWalk,
  messagesOf,
  startPageCheck,
  tabTo,
} from "../support/page-check.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const { startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

let standIn, check;

before(async () => {
  standIn = await startStandIn();
  check = await startPageCheck(standIn);
});

after(async () => {
  await check?.close();
  await standIn?.close();
});

const headingOf = (page) => page.locator("h1").textContent();
const sessionUser = (token) => standIn.main.sessionOf({ headers: { authorization: `Bearer ${token}` } })?.user;

test("shows its own texts in every language at phone and desktop width, with nothing axe calls serious", async () => {
  for (const language of LANGUAGES) {
    const m = messagesOf(language, "signin");
    for (const width of WIDTHS) {
      const view = await check.open("/signin", { language, width });
      const { page } = view;
      await page.waitForSelector("h1");
      assert.equal(await headingOf(page), m.heading.welcome, `${language} ${width}`);
      assert.equal(await page.getAttribute("html", "dir"), language === "ar" ? "rtl" : "ltr");
      await page.getByRole("button", { name: m.passkey.button }).waitFor();
      await page.getByRole("button", { name: m.method.email }).waitFor();
      await assertAccessible(page, `/signin ${language} ${width}`);
      await assertFitsWidth(page);
      const stops = (await keyboardWalk(page)).map((s) => s.name);
      for (const name of [m.phone.country, m.method.phone, m.method.email, m.passkey.button]) {
        assert.ok(stops.includes(name), `${language} ${width}: Tab never reaches "${name}" (${stops.join(" | ")})`);
      }
      // The e-mail form and a failed request's error in the page's language, then axe once more.
      await page.getByRole("button", { name: m.method.email }).click();
      await page.getByLabel(m.email.label).fill("ada@example.com");
      standIn.main.script("POST", "/auth/magic-link", { status: 503 });
      await page.getByRole("button", { name: m.email.send }).click();
      await page.getByRole("alert").waitFor();
      assert.equal(await page.getByRole("alert").textContent(), m.errors.failedSendLink);
      await assertAccessible(page, `/signin e-mail ${language} ${width}`);
      assert.deepEqual(view.errors, []);
      await view.close();
    }
  }
});

test("the keyboard alone signs in with a phone code and lands on /talk", async (t) => {
  standIn.main.reset();
  const m = messagesOf("en", "signin");
  const view = await check.open("/signin", { language: "en", width: 375 });
  const { page } = view;
  const rendered = await page.waitForFunction(() => document.querySelector("h1") && performance.now());
  t.diagnostic(`first render of /signin: ${Math.round(await rendered.jsonValue())} ms after navigation start`);
  await tabTo(page, m.phone.country);
  // From the menu's last row (Zimbabwe) up to the United Kingdom, which needs the consent box.
  await page.keyboard.press("End");
  for (let i = 0; i < 13; i += 1) await page.keyboard.press("ArrowUp");
  assert.equal(await page.getByLabel(m.phone.country).inputValue(), "GB");
  await tabTo(page, m.phone.label);
  await page.keyboard.type("7700 900 123");
  await tabTo(page, /^I have read and agree/);
  await page.keyboard.press("Space");
  await tabTo(page, m.phone.continue);
  await page.keyboard.press("Enter");
  await page.getByLabel(m.code.label).waitFor();
  assert.equal((await focusedControl(page)).name, m.code.label, "the code field takes the focus");
  await page.keyboard.type(standIn.main.lastCodeFor("+447700900123"));
  const submitted = Date.now();
  await page.keyboard.press("Enter");
  await page.waitForURL(`${view.base}/talk`);
  t.diagnostic(`code submitted to /talk: ${Date.now() - submitted} ms`);
  const token = await page.evaluate(() => localStorage.getItem("orva_token"));
  assert.ok(sessionUser(token), "the stored session is one the service issued");
  assert.deepEqual(
    view.errors.filter((e) => !/talk/i.test(e)),
    [],
  );
  await view.close();
});

test("an unsafe redirect lands on /talk", async () => {
  for (const redirect of ["/\\evil.example", "/\t/evil.example"]) {
    const session = standIn.main.issueTokens();
    const view = await check.open(`/signin?redirect=${encodeURIComponent(redirect)}`, {
      storage: { orva_token: session.access_token, orva_refresh_token: session.refresh_token },
    });
    await view.page.waitForURL(`${view.base}/talk`);
    assert.equal(view.page.url(), `${view.base}/talk`, JSON.stringify(redirect));
    await view.close();
  }
});

test("a passkey of chromium's virtual authenticator signs in; the stand-in verifies its assertion", async () => {
  standIn.main.reset();
  const m = messagesOf("en", "signin");
  const { privateKey, publicKey } = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
  const credentialId = randomBytes(16);
  standIn.main.registerPasskey("u-passkey", credentialId.toString("base64url"), publicKey);

  const view = await check.open("/signin", {
    host: "localhost",
    beforeLoad: async (page) => {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("WebAuthn.enable");
      const { authenticatorId } = await cdp.send("WebAuthn.addVirtualAuthenticator", {
        options: {
          protocol: "ctap2",
          transport: "internal",
          hasResidentKey: true,
          hasUserVerification: true,
          isUserVerified: true,
          automaticPresenceSimulation: true,
        },
      });
      await cdp.send("WebAuthn.addCredential", {
        authenticatorId,
        credential: {
          credentialId: credentialId.toString("base64"),
          isResidentCredential: true,
          rpId: "localhost",
          privateKey: privateKey.export({ format: "der", type: "pkcs8" }).toString("base64"),
          userHandle: Buffer.from("u-passkey").toString("base64"),
          signCount: 0,
        },
      });
    },
  });
  const { page } = view;
  await page.getByRole("button", { name: m.passkey.button }).click();
  await page.waitForURL(`${view.base}/talk`);
  const verify = standIn.main.calls("POST", "/auth/passkey/verify");
  assert.equal(verify.length, 1);
  assert.equal(verify[0].json.id, credentialId.toString("base64url"));
  assert.equal(standIn.main.passkeyChallenges.size, 0, "the challenge was used");
  const token = await page.evaluate(() => localStorage.getItem("orva_token"));
  assert.equal(sessionUser(token), "u-passkey");
  await view.close();
});
