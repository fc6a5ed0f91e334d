// The header, the onboarding wizard and the overlays of the web build in a real
// browser (Debian's chromium), at a phone's and a desktop's width, and with the
// keyboard alone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readdir, readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { assertClosedOnto, assertFocusKeptInside, dialogState, openFrom } from "../support/dialog-check.mjs";
import { serveFolder } from "../support/static-site.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const dist = path.join(root, "dist");
const { chromium } = createRequire(path.join(root, "web/package.json"))("playwright-core");
// Screenshots for a look by eye; the assertions below hold what they showed.
const shots = process.env.ORVA_SCREENSHOTS;

let site, browser, base;

before(async () => {
  site = await serveFolder(dist, { spa: true });
  base = site.base;
  if (shots) await mkdir(shots, { recursive: true });
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
    "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"];
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// A page whose remote service is answered here: nothing leaves the machine.
async function openPage({ width, signedIn = false, onboarded = true }) {
  const context = await browser.newContext({ viewport: { width, height: 800 } });
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1") return route.continue();
    if (url.pathname.endsWith("/user/me")) {
      return route.fulfill({ status: 200, contentType: "application/json", body: '{"user_region":"JM"}' });
    }
    return route.fulfill({ status: 404, body: "" });
  });
  await context.addInitScript(({ signedIn, onboarded }) => {
    // Only on the first load: the test's own writes must survive a reload.
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    if (signedIn) localStorage.setItem("orva_token", "browser-test-session");
    if (onboarded) localStorage.setItem("orva_onboarding_done", "1");
    localStorage.setItem("orva_walkthrough_seen", "1");
    // Keeps every microphone stream the page obtains, to look at its tracks afterwards.
    window.__streams = [];
    const original = navigator.mediaDevices?.getUserMedia?.bind(navigator.mediaDevices);
    if (original) {
      navigator.mediaDevices.getUserMedia = async (constraints) => {
        const stream = await original(constraints);
        window.__streams.push(stream);
        return stream;
      };
    }
  }, { signedIn, onboarded });
  const page = await context.newPage();
  const requested = [];
  const errors = [];
  page.on("request", (r) => requested.push(new URL(r.url()).pathname));
  page.on("pageerror", (e) => errors.push(String(e)));
  return { page, requested, errors, close: () => context.close() };
}

const box = (locator) => locator.boundingBox();
const shot = (page, name) => (shots ? page.screenshot({ path: path.join(shots, `${name}.png`) }) : null);

for (const width of [375, 1440]) {
  test(`a visitor's header at ${width} px`, async () => {
    const { page, errors, close } = await openPage({ width });
    await page.goto(`${base}/`);
    const header = page.locator("header");
    await header.waitFor();
    await shot(page, `visitor-${width}`);
    const headerBox = await box(header.locator("[data-shell-drag-region]"));
    assert.equal(headerBox.y, 0);
    assert.equal(headerBox.width, width);
    const pill = await box(header.getByRole("button", { name: "Tap to continue" }));
    assert.ok(Math.abs(pill.x + pill.width / 2 - width / 2) <= 1, "the voice-state pill sits in the middle");
    const wide = width >= 640;
    assert.equal(await header.getByRole("link", { name: "Memory", exact: true }).isVisible(), wide);
    assert.equal(await header.locator("[data-sign-in-link]").isVisible(), wide);
    assert.equal(await header.getByRole("button", { name: "Menu" }).isVisible(), !wide);
    if (!wide) {
      await header.getByRole("button", { name: "Menu" }).click();
      const links = await header.getByRole("link").allTextContents();
      assert.deepEqual(links.filter((t) => ["Memory", "Tools", "Sign in"].includes(t)), ["Memory", "Tools", "Sign in"]);
      await shot(page, `visitor-${width}-menu`);
    }
    assert.deepEqual(errors, []);
    await close();
  });

  test(`a signed-in header and its menu at ${width} px`, async () => {
    const { page, errors, close } = await openPage({ width, signedIn: true });
    await page.goto(`${base}/brief`);
    const header = page.locator("header");
    const menuButton = header.getByRole("button", { name: "Menu" });
    await menuButton.waitFor();
    const button = await box(menuButton);
    assert.ok(width - (button.x + button.width) >= 23 && width - (button.x + button.width) <= 25, "24 px from the right");
    await menuButton.click();
    const menu = page.getByRole("navigation", { name: "Menu" });
    await menu.getByRole("link", { name: "🇯🇲 Jamaica" }).waitFor();
    await shot(page, `signed-in-${width}-menu`);
    const menuBox = await box(menu);
    assert.ok(menuBox.x >= 0 && menuBox.x + menuBox.width <= width, "the menu stays on the screen");
    assert.ok(await menu.getByRole("link", { name: "Brief" }).isVisible());
    assert.equal(await menu.getByRole("link", { name: "Brief" }).getAttribute("aria-current"), "page");
    // The page-wide layer closes it.
    await page.mouse.click(10, 700);
    await menu.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("orva_user_region")), "JM");
    assert.deepEqual(errors, []);
    await close();
  });
}

test("the signed-in menu with the keyboard alone: a panel of links Tab walks in order, closed by Escape onto its button", async () => {
  const { page, errors, close } = await openPage({ width: 1440, signedIn: true });
  await page.goto(`${base}/brief`);
  const button = page.locator("header").getByRole("button", { name: "Menu" });
  await button.focus();
  await page.keyboard.press("Enter");
  const menu = page.getByRole("navigation", { name: "Menu" });
  await menu.getByRole("link", { name: "🇯🇲 Jamaica" }).waitFor();
  assert.equal(await button.getAttribute("aria-expanded"), "true");
  assert.equal(await page.locator("[role=menu], [role=menuitem]").count(), 0, "links, not a menu widget");
  // Tab goes from the button into the panel and through it, in the order it shows.
  const walked = [];
  for (;;) {
    await page.keyboard.press("Tab");
    const inside = await page.evaluate(() => {
      const el = document.activeElement;
      return el?.closest('nav[aria-label="Menu"]') ? (el.getAttribute("aria-label") || el.textContent.trim()) : null;
    });
    if (inside === null) break;
    walked.push(inside);
  }
  const order = ["🇯🇲 Jamaica", "Explore other countries", "Talk", "Brief", "Sign out"];
  assert.deepEqual(walked.filter((name) => order.includes(name)), order);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  assert.ok(await button.evaluate((el) => el === document.activeElement), "the focus is back on Menu");
  assert.deepEqual(errors, []);
  await close();
});

test("the wizard and its location data load only when the wizard mounts", async () => {
  const chunk = /\/assets\/(onboarding-wizard|places-data)-/;
  const visitor = await openPage({ width: 1440 });
  await visitor.page.goto(`${base}/`);
  await visitor.page.locator("header").waitFor();
  assert.deepEqual(visitor.requested.filter((p) => chunk.test(p)), []);
  await visitor.close();

  const html = await readFile(path.join(dist, "index.html"), "utf8");
  const main = /<script[^>]+src="\/assets\/(index-[^"]+\.js)"/.exec(html)[1];
  const assets = await readdir(path.join(dist, "assets"));
  const data = assets.find((name) => name.startsWith("places-data-"));
  assert.ok(data, "the location data is a chunk of its own");
  const mainText = await readFile(path.join(dist, "assets", main), "utf8");
  const dataText = await readFile(path.join(dist, "assets", data), "utf8");
  assert.ok(!mainText.includes(dataText.trim().slice(0, 80)), "the main script holds no location data");

  const user = await openPage({ width: 1440, signedIn: true, onboarded: false });
  await user.page.goto(`${base}/brief`);
  await user.page.locator("[data-onboarding-wizard]").waitFor();
  assert.equal(user.requested.filter((p) => chunk.test(p)).length, 2);
  await user.close();
});

test("each onboarding step, and the microphone's tracks stopped right after the request", async () => {
  const { page, errors, close } = await openPage({ width: 375, signedIn: true, onboarded: false });
  await page.goto(`${base}/brief`);
  const wizard = page.locator("[data-onboarding-wizard]");
  const step = async (n) => {
    await page.waitForFunction((n) => {
      const el = document.querySelector("[data-onboarding-wizard]");
      return el?.getAttribute("data-step") === String(n) && getComputedStyle(el).opacity === "1";
    }, n);
  };
  await step(1);
  await shot(page, "onboarding-1");
  const layer = await box(wizard);
  assert.deepEqual([layer.x, layer.y, layer.width, layer.height], [0, 0, 375, 800]);
  assert.equal(await wizard.locator("[data-testid=onboarding-dots] > span").count(), 5);
  await wizard.getByRole("button", { name: "Get Started" }).click();

  await step(2);
  const field = wizard.getByPlaceholder("Your first name");
  await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "Your first name");
  await field.fill("Ada");
  await shot(page, "onboarding-2");
  await field.press("Enter");

  await step(3);
  await shot(page, "onboarding-3");
  await wizard.getByRole("button", { name: "Continue" }).click();

  await step(4);
  await shot(page, "onboarding-4");
  const streams = await page.evaluate(() =>
    window.__streams.map((s) => s.getTracks().map((t) => [t.kind, t.readyState])),
  );
  assert.deepEqual(streams, [[["audio", "ended"]]]);
  const country = wizard.getByRole("combobox", { name: "Country" });
  assert.equal(await country.inputValue(), "US");
  // The whole data set: its 250 countries after the placeholder, then a state's cities.
  assert.equal(await country.locator("option").count(), 251);
  const region = wizard.getByRole("combobox", { name: "State / Province / Region" });
  await region.selectOption({ label: "California" });
  const city = wizard.getByRole("combobox", { name: "City" });
  await city.selectOption("San Francisco");
  const cities = await city.locator("option").allTextContents();
  assert.ok(cities.length > 100 && cities.includes("Los Angeles"), `${cities.length} cities`);
  await country.selectOption("JM");
  assert.equal(await city.count(), 0, "another country hides the city list until a state is chosen");
  await country.selectOption("US");
  await wizard.getByRole("button", { name: "Continue" }).click();

  await step(5);
  await shot(page, "onboarding-5");
  const cta = await box(wizard.getByRole("button", { name: "Got it, let's go" }));
  assert.ok(cta.x >= 32 && cta.x + cta.width <= 375 - 32 + 1, "the main button keeps the column's side padding");
  await wizard.getByRole("button", { name: "Got it, let's go" }).click();
  await wizard.waitFor({ state: "detached" });
  await page.waitForURL(`${base}/talk`);
  assert.equal(await page.evaluate(() => localStorage.getItem("orva_onboarding_done")), "1");
  assert.deepEqual(errors, []);
  await close();
});

test("the shortcuts overlay with the keyboard: opened by ?, focus kept in it, closed by Escape or a click outside", async () => {
  const { page, errors, close } = await openPage({ width: 1440 });
  await page.goto(`${base}/faq`);
  await page.getByText("Frequently asked questions").waitFor();
  const link = page.locator("header [data-sign-in-link]");
  let state = await openFrom(page, link, "Keyboard shortcuts", "?");
  await shot(page, "overlay-shortcuts");
  assert.deepEqual(state, { open: true, modal: true, name: "Keyboard shortcuts", focused: "Close keyboard shortcuts", inside: true });
  assert.deepEqual(await assertFocusKeptInside(page, 3), ["Close keyboard shortcuts"]);
  // A click on the panel keeps it; one beside it closes it.
  await page.getByText("Keyboard Shortcuts", { exact: true }).click();
  assert.equal((await dialogState(page)).open, true);
  await page.keyboard.press("Escape");
  await assertClosedOnto(page, link);
  await openFrom(page, link, "Keyboard shortcuts", "?");
  await page.mouse.click(20, 20);
  await assertClosedOnto(page, link);
  assert.deepEqual(errors, []);
  await close();
});

test("the Talk screen's overlays with the keyboard: each takes the focus, keeps it, and gives it back", async () => {
  const { page, errors, close } = await openPage({ width: 1440 });
  await page.goto(`${base}/talk`);
  const overlays = [
    // control, dialog, first focus, a point outside the panel
    ["Help", "Orva", "Close", [200, 400]],
    ["Switch inference mode", "Inference mode", "Close", [20, 20]],
    ["Send feedback", "Feedback", "What would make Orva better?", [20, 20]],
  ];
  for (const [control, name, first, [x, y]] of overlays) {
    const opener = page.locator(`main[data-screen=talk] button[title="${control}"]`);
    await opener.waitFor();
    const state = await openFrom(page, opener, name);
    await shot(page, `overlay-${name}`);
    assert.deepEqual(state, { open: true, modal: true, name, focused: first, inside: true }, control);
    const reached = await assertFocusKeptInside(page);
    assert.ok(reached.length >= 2, `${name}: Tab reached ${reached}`);
    await page.keyboard.press("Escape");
    await assertClosedOnto(page, opener);
    await openFrom(page, opener, name);
    await page.mouse.click(x, y);
    await assertClosedOnto(page, opener);
  }
  assert.deepEqual(errors, []);
  await close();
});

test("the onboarding wizard with the keyboard: Escape and clicks outside leave it, each step takes the focus", async () => {
  const { page, errors, close } = await openPage({ width: 1440, signedIn: true, onboarded: false });
  await page.goto(`${base}/brief`);
  await page.waitForFunction(() => document.activeElement?.textContent === "Get Started");
  let state = await dialogState(page);
  assert.deepEqual(state, { open: true, modal: true, name: "Welcome to Orva", focused: "Get Started", inside: true });
  assert.deepEqual((await assertFocusKeptInside(page, 3)).sort(), ["Get Started", "Skip setup"]);
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 5);
  assert.equal((await dialogState(page)).open, true, "the wizard ends only by Skip or its last step");
  await page.getByRole("button", { name: "Get Started" }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "Your first name");
  await page.keyboard.type("Ada");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("[data-onboarding-wizard]")?.dataset.step === "3");
  await page.waitForFunction(() => document.activeElement?.textContent === "Continue");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  assert.equal((await dialogState(page)).focused, "Back");
  await page.keyboard.press("Tab");
  assert.equal((await dialogState(page)).focused, "Skip setup");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("dialog") === null);
  assert.equal(await page.evaluate(() => localStorage.getItem("orva_onboarding_done")), "1");
  assert.deepEqual(errors, []);
  await close();
});
