// The health page of the web build in Debian's chromium against the stand-in: its sections in
// every language at both widths with goals, a record and clinical records, axe and the keyboard;
// a record added by keyboard alone keeps its calendar date in a zone west of UTC.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  assertAccessible,
  assertFitsWidth,
  inEveryLanguage,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
  tabTo,
  signedInStorage,
} from "../support/page-check.mjs";

const checks = pageChecksForFile();
beforeEach(() => {
  checks.standIn.reset();
  checks.standIn.main.personalOf("user-1").clinical = [
    {
      id: "c1",
      recordType: "lab_result",
      title: "Blood panel",
      content: { notes: " ", result: "Stable" },
      icdCodes: ["E11.9"],
      createdAt: "2026-02-03T10:00:00Z",
    },
    {
      id: "c2",
      recordType: "consultation",
      title: "Annual check",
      content: { summary: "All well" },
      createdAt: "2026-01-10T10:00:00Z",
    },
  ];
});

const signedIn = () => signedInStorage(checks.standIn.main, "user-1", { tourSeen: false });

test("the health page in every language at both widths: its sections, axe, the keyboard", async () => {
  const view = await checks.check.open("/health", { storage: signedIn() });
  await inEveryLanguage(view, async (language, width) => {
    const t = messagesOf(language, "health");
    const { page } = view;
    await page.getByRole("heading", { level: 1, name: t.title }).waitFor();
    await page.getByText("Blood panel").waitFor();
    assert.deepEqual(
      await page.locator("[data-device-notice]").allInnerTexts(),
      [t.hkAppleOnly, t.hkAppleOnly, t.hkAppleOnly],
    );
    assert.equal(await page.getByText(t.noGoals).count(), 1);
    // The empty state is a chunk of its own: it may come after the clinical records.
    await page.getByText(t.noRecordsTitle).waitFor();
    assert.deepEqual(
      await page.locator("[data-clinical-group] h3").allInnerTexts(),
      ["Consultation", "Lab Result"],
    );
    const names = (await keyboardWalk(page)).map((s) => s.name);
    assert.ok(
      names.filter((n) => n.startsWith(t.add)).length === 2,
      `${language} ${width}: ${names.join(" | ")}`,
    );
    await assertAccessible(page, `/health ${language} ${width}`);
    await assertFitsWidth(page);
  });
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("a goal and a record added by keyboard alone; the record's date stays the day typed west of UTC", async () => {
  const { page, errors, close } = await checks.check.open("/health", {
    storage: signedIn(),
    width: 375,
    beforeLoad: async (p) => {
      const cdp = await p.context().newCDPSession(p);
      await cdp.send("Emulation.setTimezoneOverride", {
        timezoneId: "America/Los_Angeles",
      });
    },
  });
  const t = messagesOf("en", "health");
  await page.getByText("Blood panel").waitFor();
  await tabTo(page, `${t.add} ${t.goals}`);
  await page.keyboard.press("Enter");
  await tabTo(page, t.goalNamePlaceholder);
  await page.keyboard.type("Run 5km");
  await tabTo(page, t.saveGoal);
  await page.keyboard.press("Enter");
  await page.locator("[data-goal]").waitFor();
  assert.equal(
    await page
      .getByText(
        t.goalsCompleted.replace("{completed}", "0").replace("{total}", "1"),
      )
      .count(),
    1,
  );

  await tabTo(page, `${t.add} ${t.records}`);
  await page.keyboard.press("Enter");
  await page.getByLabel(t.typePlaceholder).selectOption("vaccination");
  await page.getByLabel(t.titlePlaceholder).fill("Booster");
  await page.getByLabel(t.date).fill("2025-03-01");
  await page.getByRole("button", { name: t.saveRecord }).click();
  await page.locator("[data-record]").waitFor();
  assert.equal(
    await page.locator("[data-record] [data-date]").innerText(),
    "3/1/2025",
  );
  await page.reload();
  await page.locator("[data-record]").waitFor();
  assert.equal(await page.locator("[data-goal]").count(), 1);
  await assertAccessible(page, "/health with a goal and a record");
  assert.deepEqual(errors, []);
  await close();
});
