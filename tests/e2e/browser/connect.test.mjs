// The connections and callback pages of the web build in Debian's chromium
// against the stand-in: their texts in every language at phone and desktop
// width with axe-core and the keyboard; the OAuth round trip through the
// stand-in's own authorize page (allowed and refused); a crafted callback link
// that exchanges nothing; and the bank link through its hosted stand-in page.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  LANGUAGES,
  WIDTHS,
  assertAccessible,
  assertFitsWidth,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
  signedInStorage,
} from "../support/page-check.mjs";

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());
const main = () => checks.standIn.main;

for (const width of WIDTHS) {
  test(`the connections page and a callback in every language at ${width} px: texts, axe, the keyboard`, async () => {
    for (const language of LANGUAGES) {
      main().connectProvider("user-1", "github", { login: "octo" });
      const t = messagesOf(language, "connect");
      const cb = messagesOf(language, "connectCallback");
      const view = await checks.check.open("/connect", { language, width, storage: signedInStorage(main()) });
      const { page } = view;
      await page.getByRole("heading", { level: 1, name: t.heading }).waitFor();
      await page.getByRole("link", { name: t.connectLabel.replace("{name}", "Notion") }).waitFor();
      assert.equal(await page.getByText("octo", { exact: true }).count(), 1, `${language}: the badge`);
      assert.equal(await page.getByText(t.toolWeatherDesc).count(), 1);
      await assertAccessible(page, `/connect ${language} ${width}`);
      await assertFitsWidth(page);
      const stops = (await keyboardWalk(page, { max: 80 })).map((s) => s.name);
      for (const name of [t.disconnectLabel.replace("{name}", "GitHub"), t.connectLabel.replace("{name}", "Strava")]) {
        assert.ok(stops.includes(name), `${language} ${width}: Tab reaches "${name}" (${stops.join(" | ")})`);
      }
      // The card layout's error, then the page layout's, in the same language.
      await page.goto(`${view.base}/connect/github`);
      await page.getByRole("alert").getByText(cb.cancelled).waitFor();
      await assertAccessible(page, `/connect/github ${language} ${width}`);
      await page.goto(`${view.base}/connect/drive?error=access_denied`);
      await page.getByRole("heading", { name: cb.somethingWrong }).waitFor();
      await page.getByText(cb.drive.declineHint, { exact: false }).waitFor();
      await assertAccessible(page, `/connect/drive ${language} ${width}`);
      await assertFitsWidth(page);
      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
      main().reset();
    }
  });
}

test("Connect, the provider's authorize page, Allow: the code and its state come back and are exchanged once", async () => {
  const cb = messagesOf("en", "connectCallback");
  const { page, errors, close } = await checks.check.open("/connect", { storage: signedInStorage(main()) });
  await page.getByRole("link", { name: "Connect Notion" }).click();
  await page.getByRole("heading", { name: "Authorize notion" }).waitFor();
  await page.getByRole("link", { name: "Allow" }).click();
  await page.getByText(cb.notion.success).waitFor();
  await page.waitForURL((url) => url.pathname === "/connect");
  await page.getByText("user-1@notion", { exact: true }).waitFor();
  const exchanges = main().calls("POST", "/connect/notion");
  assert.equal(exchanges.length, 1);
  assert.deepEqual(Object.keys(exchanges[0].json).sort(), ["code", "state"]);

  // A second return with the same code (the page opened again from history) exchanges nothing.
  await page.goBack();
  await page.waitForURL((url) => url.pathname === "/connect/notion");
  await page.getByText(cb.notion.failure).waitFor();
  assert.equal(main().calls("POST", "/connect/notion").length, 1);
  assert.deepEqual(errors, []);
  await close();
});

test("Deny on the authorize page shows the decline text and exchanges nothing", async () => {
  const cb = messagesOf("en", "connectCallback");
  const { page, errors, close } = await checks.check.open("/connect", { storage: signedInStorage(main()) });
  await page.getByRole("link", { name: "Connect Spotify" }).click();
  await page.getByRole("link", { name: "Deny" }).click();
  await page.getByText(`You declined access. ${cb.spotify.declineHint}`).waitFor();
  assert.equal(main().calls("POST", "/connect/spotify").length, 0);
  assert.deepEqual(errors, []);
  await close();
});

test("a crafted callback link with a code the service issued exchanges nothing", async () => {
  // The victim's browser never started a flow; the attacker brings a real code and state.
  const storage = signedInStorage(main());
  const address = await fetch(`${main().url}/integrations/oauth-urls`, {
    headers: { authorization: `Bearer ${storage.orva_token}`, origin: "http://attacker.example" },
  }).then((r) => r.json());
  const html = await fetch(address.github).then((r) => r.text());
  const allow = new URL(/href="([^"]+)"/.exec(html)[1].replaceAll("&#38;", "&"));
  const { page, errors, close } = await checks.check.open(`/connect/github${allow.search}`, { storage });
  await page.getByText(messagesOf("en", "connectCallback").github.failure).waitFor();
  assert.equal(main().calls("POST", "/connect/github").length, 0);
  assert.deepEqual(errors, []);
  await close();
});

test("the bank link: the hosted stand-in page hands a public token back, which connects the bank", async () => {
  const cb = messagesOf("en", "connectCallback");
  const { page, errors, close } = await checks.check.open("/connect/plaid", { storage: signedInStorage(main()) });
  await page.getByRole("button", { name: cb.plaidConnect }).click();
  await page.getByRole("heading", { name: "Link your bank" }).waitFor();
  await page.getByRole("link", { name: "Link bank" }).click();
  await page.getByText(cb.plaidSuccess).waitFor();
  await page.waitForURL((url) => url.pathname === "/talk");
  assert.ok(main().connect.banks.has("user-1"));
  assert.equal(main().calls("GET", "/connect/plaid").length, 1);
  assert.deepEqual(errors, []);
  await close();
});
