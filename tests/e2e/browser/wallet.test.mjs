// The wallet pages of the web build in Debian's chromium against the stand-in, with
// chromium's fake camera playing a QR code drawn at test time: the wallet, its identity
// tab, the waitlist and the administration console in every language at both widths
// with axe and the keyboard; the scanner reading the code once and ending the camera;
// the provider's kit (a stand-in module served in its chunk's place) creating the wallet
// and confirming a send, loaded by the wallet page alone; the offline demo's real keys.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  assertAccessible,
  assertFitsWidth,
  inEveryLanguage,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
} from "../support/page-check.mjs";
import { until } from "../support/desktop.mjs";
import { fakeCameraArgs, qrPicture } from "../support/fake-camera.mjs";

const SCANNED = "orva:user:user-2";
const ADDRESS = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

const checks = pageChecksForFile({ args: fakeCameraArgs(qrPicture(SCANNED)) });
beforeEach(() => checks.standIn.reset());
const main = () => checks.standIn.main;

function session(user = "user-1", admin = false) {
  const tokens = main().issueTokens({ user, admin });
  return {
    orva_token: tokens.access_token,
    orva_refresh_token: tokens.refresh_token,
    orva_onboarding_done: "1",
    orva_walkthrough_seen: "1",
  };
}

// Every camera stream the page opens, to see that each one ends. While `__holdCamera` is a
// promise, an opened stream reaches the page only once it settles.
const recordStreams = (page) =>
  page.addInitScript(() => {
    window.__cameraStreams = [];
    const media = navigator.mediaDevices;
    const ask = media.getUserMedia.bind(media);
    media.getUserMedia = async (constraints) => {
      const stream = await ask(constraints);
      window.__cameraStreams.push(stream);
      if (window.__holdCamera) await window.__holdCamera;
      return stream;
    };
  });
const liveTracks = (page) =>
  page.evaluate(
    () =>
      window.__cameraStreams
        .flatMap((s) => s.getTracks())
        .filter((t) => t.readyState !== "ended").length,
  );

// The provider's kit, served in place of the chunk the build holds for it: it completes each
// challenge at the stand-in with the credentials the page handed it, as the real kit does after the PIN.
const fakeKit = (base) => `
export class W3SSdk {
  setAppSettings(s) { this.app = s; }
  setAuthentication(a) { this.auth = a; }
  async getDeviceId() { return "chromium"; }
  execute(challengeId, done) {
    fetch(${JSON.stringify(base)} + "/circle-kit/execute", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ challengeId, appId: this.app && this.app.appId, ...this.auth }),
    }).then(async (r) => (r.ok ? done() : done({ message: (await r.json()).error })), done);
  }
}`;
const KIT_CHUNK = /\/assets\/wallet-sdk-missing-[^/]+\.js$/;

test("the wallet and its identity tab in every language at both widths", async () => {
  const wallet = main().enableCashWallet("user-1", {
    address: ADDRESS.toLowerCase(),
    usdc: 12.5,
  });
  wallet.transactions.push({
    id: "t1",
    direction: "in",
    usdc: 4,
    created_at: "2026-03-01T10:00:00Z",
  });
  main().addCredential("user-1", {
    id: "c1",
    vc_id: "vc-1",
    vc_type: "VerifiableSkillCredential",
  });
  main()
    .connectionsOfUser("user-1")
    .push({ id: "k1", name: "Ada", handle: "ada", verified: true });
  const view = await checks.check.open("/wallet", { storage: session() });
  const { page } = view;
  await inEveryLanguage(view, async (language, width) => {
    const at = `${language} ${width}`;
    const w = messagesOf(language, "wallet");
    const cash = messagesOf(language, "cashWallet");
    const extras = messagesOf(language, "walletExtras");
    await page.getByRole("heading", { level: 1, name: w.heading }).waitFor();
    await page.getByRole("button", { name: cash.copyAddress }).waitFor();
    await page
      .getByRole("listitem")
      .getByText(cash.received, { exact: true })
      .waitFor();
    await page.getByRole("button", { name: cash.send, exact: true }).click();
    await page.getByRole("region", { name: cash.sendHeading }).waitFor();
    await assertAccessible(page, `/wallet ${at}`);
    await assertFitsWidth(page);
    const stops = (await keyboardWalk(page, { max: 80 })).map((s) => s.name);
    for (const name of [cash.scanQrCode, cash.max, cash.addMoney])
      assert.ok(
        stops.includes(name),
        `${at}: Tab reaches "${name}" (${stops.join(" | ")})`,
      );

    await page.getByRole("button", { name: w.tabIdentity }).click();
    await page.getByRole("heading", { name: extras.credentials }).waitFor();
    await page
      .getByRole("button", {
        name: extras.removeLabel.replace("{name}", "Ada"),
      })
      .waitFor();
    await assertAccessible(page, `/wallet identity ${at}`);
    await assertFitsWidth(page);
    await page
      .getByRole("button", {
        name: extras.presentLabel.replace("{label}", "Skill"),
      })
      .click();
    await page.getByRole("dialog").getByText(extras.verifiedByVelmi).waitFor();
    await assertAccessible(page, `/wallet presenting ${at}`);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.deepEqual(view.errors, [], `${at}: page errors`);
  });
  await view.close();
});

test("the waitlist and the administration console in every language at both widths", async () => {
  main().consoleWallet("admin-1", {
    currency: "XCD",
    rate: 2.7,
    micro: 10_000_000,
  });
  const view = await checks.check.open("/wallet/early-access", {
    storage: session("admin-1", true),
  });
  const { page } = view;
  await inEveryLanguage(view, async (language, width) => {
    const at = `${language} ${width}`;
    const wl = messagesOf(language, "walletWaitlist");
    const aw = messagesOf(language, "adminWallet");
    const sim = messagesOf(language, "walletOfflineSim");
    if (!page.url().endsWith("/wallet/early-access"))
      await page.goto(`${view.base}/wallet/early-access`);
    await page.getByRole("heading", { level: 1, name: wl.heading }).waitFor();
    await assertAccessible(page, `/wallet/early-access ${at}`);
    await assertFitsWidth(page);
    const stops = (await keyboardWalk(page, { max: 80 })).map((s) => s.name);
    assert.ok(
      stops.includes(wl.submit),
      `${at}: Tab reaches the submit button (${stops.join(" | ")})`,
    );

    await page.goto(`${view.base}/admin/wallet`);
    await page.getByText(aw.availableBalance).waitFor();
    await page.getByRole("region", { name: aw.send }).waitFor();
    await assertAccessible(page, `/admin/wallet ${at}`);
    await assertFitsWidth(page);
    const consoleStops = (await keyboardWalk(page, { max: 120 })).map(
      (s) => s.name,
    );
    for (const name of [aw.lookUp, aw.offlineDemo])
      assert.ok(
        consoleStops.includes(name),
        `${at}: Tab reaches "${name}" (${consoleStops.join(" | ")})`,
      );
    await page.getByRole("button", { name: aw.offlineDemo }).click();
    await page.getByText(sim.simTitle).waitFor();
    await page.getByRole("button", { name: sim.doubleSpendBtn }).waitFor();
    await assertAccessible(page, `/admin/wallet offline ${at}`);
    await assertFitsWidth(page);
    await page.goto(`${view.base}/wallet/early-access`);
    assert.deepEqual(view.errors, [], `${at}: page errors`);
  });
  await view.close();
});

test("the scanner reads the camera's code once, and the camera ends when it closes", async () => {
  main().consoleWallet("user-2");
  const { page, errors, close } = await checks.check.open("/wallet", {
    storage: session(),
    beforeLoad: recordStreams,
  });
  await page.getByRole("button", { name: "Identity" }).click();
  await page.getByRole("button", { name: "+ Scan" }).click();
  await page.getByRole("dialog", { name: "Scan QR code" }).waitFor();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  const row = page.getByRole("listitem").filter({ hasText: "Orva contact" });
  await row.getByText("Verified").waitFor();
  assert.deepEqual(
    main()
      .calls("POST", "/wallet/connections")
      .map((r) => r.json),
    [{ name: "Orva contact", handle: "user-2", verified: false }],
  );
  assert.equal(await page.evaluate(() => window.__cameraStreams.length), 1);
  await until(
    async () => (await liveTracks(page)) === 0,
    "the camera's tracks to end",
  );

  // Cancelled while the camera was still opening: the stream that arrives afterwards is ended at once.
  await page.evaluate(() => {
    window.__holdCamera = new Promise(
      (resolve) => (window.__releaseCamera = resolve),
    );
  });
  await page.getByRole("button", { name: "+ Scan" }).click();
  await until(
    () => page.evaluate(() => window.__cameraStreams.length === 2),
    "the second camera to open",
  );
  assert.equal(await liveTracks(page), 1);
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.evaluate(() => window.__releaseCamera());
  await until(
    async () => (await liveTracks(page)) === 0,
    "the late camera's tracks to end",
  );
  assert.equal(main().calls("POST", "/wallet/connections").length, 1);

  assert.deepEqual(errors, []);
  await close();
});

test("the kit creates the wallet and confirms a send; only the wallet page loads it, on demand", async () => {
  main().enableCashWallet("user-1", { readyAfter: 1, usdc: 20 });
  const { page, context, errors, close } = await checks.check.open("/talk", {
    storage: session(),
  });
  const kitLoads = [];
  await context.route(KIT_CHUNK, (route) => {
    kitLoads.push(new URL(route.request().url()).pathname);
    return route.fulfill({
      contentType: "text/javascript",
      body: fakeKit(main().url),
    });
  });
  const base = page.url().replace(/\/talk.*/, "");
  for (const route of ["/admin/wallet", "/wallet/early-access", "/wallet"])
    await page.goto(`${base}${route}`);
  await page.getByRole("button", { name: "Create wallet" }).waitFor();
  assert.deepEqual(
    kitLoads,
    [],
    "no page loads the kit before a challenge runs",
  );

  await page.getByRole("button", { name: "Create wallet" }).click();
  await page
    .getByRole("button", { name: "Copy address" })
    .waitFor({ timeout: 15000 });
  assert.equal(kitLoads.length, 1);
  const address = main().wallet.circle.get("user-1").address;
  await page.getByText(address, { exact: true }).waitFor();

  await page.getByRole("button", { name: "Send", exact: true }).click();
  await page.getByRole("textbox", { name: "Recipient address" }).fill(ADDRESS);
  await page.getByRole("textbox", { name: "Amount in USDC" }).fill("12,5");
  await page.getByRole("button", { name: "Confirm with PIN" }).click();
  await page.getByText("Sent — confirming on-chain.").waitFor();
  assert.deepEqual(
    main()
      .calls("POST", "/wallet/circle/transfer")
      .map((r) => r.json),
    [{ to: ADDRESS, amount: "12.5" }],
  );
  assert.equal(main().wallet.circle.get("user-1").usdc, 7.5);
  // The summary comes again after the send and shows what the service now holds.
  await page.locator("[data-balance]").filter({ hasText: "$7.50" }).waitFor();
  assert.deepEqual(errors, []);
  await close();
});

test("the offline demo: a double spend settles once, with the browser's own keys", async () => {
  main().consoleWallet("admin-1");
  const { page, errors, close } = await checks.check.open("/admin/wallet", {
    storage: session("admin-1", true),
  });
  await page.getByRole("button", { name: "Offline demo" }).click();
  await page.getByRole("button", { name: "Load purse +$100.00" }).click();
  await page.getByText("Offline purse: $100.00 (locked)").waitFor();
  await page
    .getByRole("button", { name: "⚠ Double-spend: pay both the same note" })
    .click();
  const log = page.locator("[data-sim-log]");
  await log
    .getByText(
      /^You → Theo: signed \$50\.00 offline \(counter 1 — REUSED ⚠\); Theo holds it, sig valid ✓$/,
    )
    .waitFor();
  for (const friend of ["Theo", "Maya"]) {
    await page.getByRole("button", { name: new RegExp(`^${friend}`) }).click();
    await page.getByRole("button", { name: "Reconcile (1)" }).click();
  }
  await log.getByText("✓ settled $50.00 from You (counter 1)").waitFor();
  await log
    .getByText(
      "✗ rejected $50.00 from You: DOUBLE-SPEND (counter 1 already settled)",
    )
    .waitFor();
  assert.equal(await page.locator("[data-sim-balance]").textContent(), "$0.00");
  await page.getByRole("button", { name: /^Theo/ }).click();
  assert.equal(
    await page.locator("[data-sim-balance]").textContent(),
    "$50.00",
  );
  assert.deepEqual(errors, []);
  await close();
});
