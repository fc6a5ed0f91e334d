// The brief page of the web build in Debian's chromium against the stand-in: the service's brief
// with its cards in every language at both widths, axe and the keyboard; without one, "Generate
// Brief" makes it, and each is kept: reloads ask the service nothing more.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  assertAccessible,
  assertFitsWidth,
  inEveryLanguage,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
  signedInStorage,
} from "../support/page-check.mjs";

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

const today = () => new Date().toISOString().slice(0, 10);
const BRIEF = {
  greeting: "Good morning, Ada",
  summary: "Two meetings and a mission step today.",
  weatherLine: "Sunny, 18°",
  highlights: [
    { type: "calendar", title: "Design review", body: "10:00" },
    {
      type: "mission",
      title: "Plant 20 trees",
      body: "Saturday",
      urgent: true,
    },
    { type: "news", title: "Library opens late", body: "" },
  ],
};

const signedIn = () => signedInStorage(checks.standIn.main, "user-1", { tourSeen: false });

test("the service's brief in every language at both widths: its cards, axe, the keyboard", async () => {
  checks.standIn.main.personalOf("user-1").brief = { ...BRIEF, date: today() };
  const view = await checks.check.open("/brief", { storage: signedIn() });
  let askedBeforeReloads;
  await inEveryLanguage(view, async (language, width) => {
    const t = messagesOf(language, "brief");
    const { page } = view;
    await page
      .getByRole("heading", { level: 1, name: BRIEF.greeting })
      .waitFor();
    await page.getByText(BRIEF.summary).waitFor();
    askedBeforeReloads ??= checks.standIn.main.calls("GET", "/brief/today").length;
    assert.equal(await page.getByText(BRIEF.weatherLine).count(), 1);
    assert.deepEqual(
      await page
        .locator("main h2")
        .allInnerTexts()
        .then((h) => h.map((x) => x.toLowerCase())),
      [t.summary.toLowerCase(), t.highlights.toLowerCase()],
    );
    const cards = await page.locator("[data-highlight]").allInnerTexts();
    assert.equal(cards.length, 3);
    assert.ok(
      cards[1].toLowerCase().includes(t.type.mission.toLowerCase()) &&
        cards[1].includes(t.urgent),
      cards[1],
    );
    assert.ok(
      cards[2].toLowerCase().includes(t.type.news.toLowerCase()),
      cards[2],
    );
    const names = (await keyboardWalk(page)).map((s) => s.name);
    assert.ok(
      names.includes(t.generateNew),
      `${language} ${width}: Tab reaches "${t.generateNew}"`,
    );
    await assertAccessible(page, `/brief ${language} ${width}`);
    await assertFitsWidth(page);
  });
  // The day's brief was read once and kept: the reloads of every language asked nothing more.
  assert.equal(askedBeforeReloads, 1);
  assert.equal(checks.standIn.main.calls("GET", "/brief/today").length, 1);
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("without a brief the page offers to make one, and the made one is kept", async () => {
  checks.standIn.main.personalOf("user-1").generated = {
    ...BRIEF,
    date: today(),
    summary: "Made just now.",
  };
  const { page, errors, close } = await checks.check.open("/brief", {
    storage: signedIn(),
    width: 375,
  });
  const t = messagesOf("en", "brief");
  await page.getByText(t.noBriefTitle).waitFor();
  await assertAccessible(page, "/brief with none");
  await page.getByRole("button", { name: t.generateBrief }).click();
  await page.getByText("Made just now.").waitFor();
  await page.reload();
  await page.getByText("Made just now.").waitFor();
  const made = checks.standIn.main.calls("POST", "/brief/generate");
  assert.equal(made.length, 1);
  assert.equal(made[0].headers.authorization?.startsWith("Bearer "), true);
  assert.deepEqual(errors, []);
  await close();
});
