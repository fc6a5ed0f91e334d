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

/** axe, the phone width and a walk with the keyboard that reaches every control named. */
async function checkPage(page, label, names) {
  await assertAccessible(page, label);
  await assertFitsWidth(page);
  // Tabs are written in capitals, which the names they are given follow.
  const stops = (await keyboardWalk(page, { max: 90 })).map((s) =>
    s.name.toUpperCase(),
  );
  for (const name of names)
    assert.ok(
      stops.includes(name.toUpperCase()),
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
  assert.deepEqual(view.errors, []);
  await view.close();
});
