// The civic pages of the web build in Debian's chromium against the stand-in:
// the country dashboard, missions and a mission's detail, permits and civic
// feedback, each in every language at phone and desktop width with axe-core
// and the keyboard; then what a user does across them: joining a mission on
// the dashboard and finding it among their missions, applying for a permit
// and verifying one, and reporting an issue through the real location data,
// which the dashboard then counts.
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

const signedIn = () => signedInStorage(main());

/** axe, the phone width and a walk with the keyboard that reaches a control named with each text. */
async function checkPage(page, label, names) {
  await assertAccessible(page, label);
  await assertFitsWidth(page);
  // Tabs are written in capitals, which the names they are given follow.
  const stops = (await keyboardWalk(page, { max: 90 })).map((s) =>
    s.name.toUpperCase(),
  );
  for (const name of names)
    assert.ok(
      stops.some((stop) => stop.includes(name.toUpperCase())),
      `${label}: Tab reaches "${name}" (${stops.join(" | ")})`,
    );
}

for (const width of WIDTHS) {
  test(`the civic pages in every language at ${width} px: their content, axe, the keyboard`, async () => {
    for (const language of LANGUAGES) {
      main().civic.reports.push({
        user: "u",
        country: "JAM",
        category: "health",
        title: "t",
        description: "d",
      });
      main().civic.enrolments.set("user-1", [
        {
          id: "en-1",
          missionId: "gp-1",
          status: "active",
          joinedAt: "2026-11-02T10:00:00Z",
        },
      ]);
      const view = await checks.check.open("/c/jm", {
        language,
        width,
        storage: signedIn(),
      });
      const { page } = view;
      const go = (path) => page.goto(`${view.base}${path}`);

      const cd = messagesOf(language, "countryDashboard");
      const mc = messagesOf(language, "missionCard");
      await page.getByRole("heading", { level: 1, name: "Jamaica" }).waitFor();
      await page.getByRole("button", { name: "Youth coding corps" }).waitFor();
      await page
        .getByRole("button", { name: "Clean the Hope River bank" })
        .waitFor();
      await page.getByText("$19.4B").waitFor();
      assert.equal(
        await page.getByText(cd.noteGdp).count(),
        1,
        `${language}: the indicator's note`,
      );
      assert.equal(await page.getByText(cd.totalSubmissions).count(), 1);
      assert.equal(
        await page.locator("[data-stat=top]").textContent(),
        "Health & Healthcare",
      );
      assert.equal(await page.getByText(mc.govBadge).count(), 2);
      await page
        .getByRole("button", { name: "Clean the Hope River bank" })
        .click();
      await page.getByText(mc.howToDoIt).waitFor();
      await checkPage(page, `/c/jm ${language} ${width}`, [
        "Youth coding corps",
        mc.join,
        cd.contactUs,
      ]);

      const ms = messagesOf(language, "missions");
      await go("/missions");
      await page.getByRole("tab", { name: `${ms.tabMy} (1)` }).waitFor();
      await page.getByText(ms.statusEnrolled, { exact: true }).waitFor();
      await checkPage(page, `/missions ${language} ${width}`, [
        `${ms.tabAll} (3)`,
        `${ms.tabForYou} (0)`,
      ]);

      const md = messagesOf(language, "missionDetail");
      await go("/missions/gp-1");
      await page
        .getByRole("heading", { level: 1, name: "Youth coding corps" })
        .waitFor();
      await page.getByRole("button", { name: md.leaveMission }).waitFor();
      await checkPage(page, `/missions/gp-1 ${language} ${width}`, [
        `← ${md.missionsLink}`,
        md.leaveMission,
      ]);

      const pm = messagesOf(language, "permits");
      await go("/permits");
      await page.getByText(pm.emptyTitle).waitFor();
      await page.getByRole("button", { name: `+ ${pm.apply}` }).click();
      const apply = page.getByRole("dialog", { name: pm.selectPermitType });
      await apply.waitFor();
      await apply
        .getByRole("button", { name: new RegExp(`^${pm.ptName_health}`) })
        .click();
      await page
        .getByRole("dialog", { name: pm.ptName_health })
        .getByText(pm.processingTime.replace("{days}", "10"), { exact: false })
        .waitFor();
      await assertAccessible(
        page,
        `/permits apply dialog ${language} ${width}`,
      );
      await assertFitsWidth(page);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await checkPage(page, `/permits ${language} ${width}`, [
        pm.verify,
        `+ ${pm.apply}`,
        pm.applyForPermit,
      ]);

      const fb = messagesOf(language, "civicFeedback");
      await go("/feedback?category=housing&country=JAM");
      await page
        .getByRole("button", { name: fb.cat_housing_name, pressed: true })
        .waitFor();
      await page
        .getByRole("combobox", { name: fb.stateProvinceRegion })
        .waitFor();
      assert.equal(
        await page
          .getByRole("combobox", { name: fb.country, exact: true })
          .inputValue(),
        "JM",
      );
      await checkPage(page, `/feedback ${language} ${width}`, [
        fb.cat_aging_name,
        "Foreclosures",
        fb.stateProvinceRegion,
        fb.description,
      ]);

      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
      checks.standIn.reset();
    }
  });
}

test("the dashboard for a visitor: an unknown country, and a join that asks to sign in first", async () => {
  const view = await checks.check.open("/c/zz", {
    storage: { orva_onboarding_done: "1", orva_walkthrough_seen: "1" },
  });
  const { page } = view;
  const cd = messagesOf("en", "countryDashboard");
  await page.getByRole("heading", { name: cd.notFound }).waitFor();
  assert.equal(await page.title(), cd.notFoundDocTitle);
  assert.deepEqual(
    main().requests.filter((r) => r.pathname.includes("ZZ")),
    [],
  );
  await page.goto(`${view.base}/c/jm`);
  const river = page.locator("[data-mission='community:cm-1']");
  await river.getByRole("button", { name: "Join" }).click();
  const alert = page.getByRole("alert");
  await alert.getByText(cd.joinSignIn).waitFor();
  await alert.getByRole("link", { name: cd.signIn }).click();
  await page.waitForURL(/\/signin$/);
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("a mission joined on the dashboard is among the user's missions, and a programme joined there too", async () => {
  const view = await checks.check.open("/c/jm", { storage: signedIn() });
  const { page } = view;
  const fetched = [];
  page.on("request", (request) =>
    fetched.push(new URL(request.url()).pathname),
  );
  await page
    .locator("[data-mission='community:cm-1']")
    .getByRole("button", { name: "Join" })
    .click();
  await page
    .locator("[data-mission='community:cm-1']")
    .getByRole("button", { name: "Joined ✓" })
    .waitFor();
  await page
    .locator("[data-mission='government:gp-1']")
    .getByRole("button", { name: "Join" })
    .click();
  await page
    .locator("[data-mission='government:gp-1']")
    .getByRole("button", { name: "Joined ✓" })
    .waitFor();
  await page.goto(`${view.base}/missions`);
  await page.getByRole("tab", { name: "My (2)" }).waitFor();
  await page
    .locator("[data-community=cm-1]")
    .getByText("Clean the Hope River bank")
    .waitFor();
  await page.getByRole("link", { name: /Youth coding corps/ }).click();
  await page
    .getByRole("heading", { level: 1, name: "Youth coding corps" })
    .waitFor();
  assert.equal(
    await page.locator("[data-participants]").textContent(),
    "4 / 20",
  );
  await page.getByRole("button", { name: "Leave Mission" }).click();
  await page.getByRole("button", { name: "Join Mission" }).waitFor();
  assert.equal(
    await page.locator("[data-participants]").textContent(),
    "3 / 20",
  );
  assert.deepEqual(main().civic.enrolments.get("user-1"), []);
  // The location data is the feedback page's (and the onboarding's), never these pages'.
  assert.ok(
    fetched.some((p) => p.startsWith("/assets/mission-detail-")),
    "the pages' own chunks were seen",
  );
  assert.deepEqual(
    fetched.filter((p) => p.includes("places-data")),
    [],
  );
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("a permit applied for through the dialog with the keyboard, and two numbers verified", async () => {
  const view = await checks.check.open("/permits", { storage: signedIn() });
  const { page } = view;
  const pm = messagesOf("en", "permits");
  await page.getByText(pm.emptyTitle).waitFor();
  await page.getByRole("button", { name: pm.applyForPermit }).click();
  await page.getByRole("button", { name: /^Business License/ }).click();
  const form = page.getByRole("dialog", { name: pm.ptName_business });
  await form.getByLabel("Business name").fill("Ada's Bakery");
  await form.getByLabel("Business type").selectOption("LLC");
  await form.getByLabel("Business address").fill("2 King St, Kingston");
  const submit = form.getByRole("button", { name: pm.submitApplication });
  assert.equal(
    await submit.isDisabled(),
    true,
    "three of four required fields",
  );
  await form.getByLabel("Intended start date").fill("2027-02-01");
  // The service refuses once: the dialog stays with everything typed.
  checks.standIn.velmi.script("POST", "/permits", {
    status: 500,
    body: { error: "Registry offline." },
  });
  await submit.focus();
  await page.keyboard.press("Enter");
  await form.getByRole("alert").getByText("Registry offline.").waitFor();
  assert.equal(
    await form.getByLabel("Business name").inputValue(),
    "Ada's Bakery",
  );
  await page.keyboard.press("Enter");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.getByText(/^Application #/).waitFor();
  const [taken] = checks.standIn.velmi.applicationsOf("user-1");
  assert.deepEqual(taken.form_data, {
    business_name: "Ada's Bakery",
    business_type: "LLC",
    address: "2 King St, Kingston",
    start_date: "2027-02-01",
  });
  assert.equal(
    await page.getByText(`Application #${taken.id.slice(0, 8)}`).count(),
    1,
  );
  await page.reload();
  await page.getByText(`Application #${taken.id.slice(0, 8)}`).waitFor();

  await page.getByRole("button", { name: pm.verify, exact: true }).click();
  const verify = page.getByRole("dialog", { name: pm.verifyPermit });
  await verify.getByRole("textbox").fill("  AB-123 ");
  await page.keyboard.press("Enter");
  await verify.getByText(pm.validPermit).waitFor();
  assert.equal(
    await verify.locator("[data-verdict]").getAttribute("data-verdict"),
    "good",
  );
  await verify.getByRole("textbox").fill("RV-9");
  await verify.getByRole("button", { name: pm.verify }).click();
  await verify.getByText(pm.permitRevoked).waitFor();
  assert.equal(
    await verify.locator("[data-verdict]").getAttribute("data-verdict"),
    "bad",
  );
  assert.deepEqual(
    checks.standIn.velmi.requests
      .filter((r) => r.pathname.startsWith("/permits/verify/"))
      .map((r) => r.path),
    ["/permits/verify/AB-123", "/permits/verify/RV-9"],
  );
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("a report through the real location data, then counted on the dashboard; the lists' times", async (t) => {
  const fetched = [];
  const view = await checks.check.open("/feedback", {
    storage: signedIn(),
    beforeLoad: (page) =>
      page.on("request", (request) =>
        fetched.push(new URL(request.url()).pathname),
      ),
  });
  const { page } = view;
  const fb = messagesOf("en", "civicFeedback");
  const country = page.getByRole("combobox", { name: fb.country, exact: true });
  await page.waitForFunction(
    () => document.querySelectorAll("select option").length > 200,
  );
  // The page readies the city list while idle; an idle callback asked for now runs after that.
  await page.evaluate(
    () => new Promise((resolve) => requestIdleCallback(() => resolve())),
  );
  // From a choice to the next list on the page holding `expected`, in the page's own clock.
  const timeTo = (name, value, expected) =>
    page.evaluate(
      ([selectName, optionValue, wanted]) =>
        new Promise((resolve) => {
          const selects = () => [...document.querySelectorAll("select")];
          const select = selects().find(
            (s) => s.getAttribute("aria-label") === selectName,
          );
          const listed = () => {
            const next = selects()[selects().indexOf(select) + 1];
            return (
              next !== undefined &&
              [...next.options].some((o) => o.textContent === wanted)
            );
          };
          const start = performance.now();
          new MutationObserver((_, observer) => {
            if (!listed()) return;
            observer.disconnect();
            resolve(performance.now() - start);
          }).observe(document.body, {
            childList: true,
            subtree: true,
            characterData: true,
          });
          select.value = optionValue;
          select.dispatchEvent(new Event("change", { bubbles: true }));
        }),
      [name, value, expected],
    );
  assert.equal(
    fetched.filter((p) => p.includes("places-data")).length,
    1,
    "the location data, once",
  );
  const toStates = await timeTo(fb.country, "JM", "Kingston Parish");
  const toCities = [
    await timeTo(fb.stateProvinceRegion, "01", "Allman Town"),
    await timeTo(fb.stateProvinceRegion, "02", "Half Way Tree"),
    await timeTo(fb.stateProvinceRegion, "01", "Allman Town"),
  ];
  const cities = page.getByRole("combobox", { name: fb.city });
  await cities.selectOption("Allman Town");
  t.diagnostic(
    `country to its states listed: ${toStates.toFixed(1)} ms; state to its cities (first, another, the first again): ${toCities.map((ms) => ms.toFixed(1)).join(", ")} ms`,
  );
  assert.equal(await country.inputValue(), "JM");

  await page.getByRole("button", { name: fb.cat_utilities_name }).click();
  await page.getByRole("button", { name: "Water service" }).click();
  await page.getByLabel(fb.title).fill("No water since Monday");
  await page
    .getByLabel(fb.description)
    .fill("The whole street has had no water for three days.");
  await page.getByRole("button", { name: fb.submitFeedback }).click();
  await page.getByRole("status").getByText(fb.submittedThanks).waitFor();
  assert.deepEqual(main().civic.reports, [
    {
      user: "user-1",
      country: "JAM",
      state: "Kingston Parish",
      city: "Allman Town",
      category: "utilities",
      subcategory: "Water service",
      title: "No water since Monday",
      description: "The whole street has had no water for three days.",
    },
  ]);
  await page.getByRole("tab", { name: fb.tabHistory }).click();
  await page
    .locator("[data-report]")
    .getByText("No water since Monday")
    .waitFor();

  // The page is left and opened again: the place chosen is the one it opens with.
  await page.goto(`${view.base}/feedback`);
  await page.waitForFunction(
    () => document.querySelectorAll("select").length === 3,
  );
  assert.equal(
    await page.getByRole("combobox", { name: fb.city }).inputValue(),
    "Allman Town",
  );
  assert.equal(
    main().calls("GET", "/geo/ip").length,
    1,
    "the full saved place asks no network location",
  );

  await page.goto(`${view.base}/c/jm`);
  await page.locator("[data-stat=total]").getByText("1").waitFor();
  assert.equal(
    await page.locator("[data-stat=top]").textContent(),
    "Utilities",
  );
  assert.deepEqual(view.errors, []);
  await view.close();
});
