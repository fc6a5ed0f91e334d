// The insights page of the web build in Debian's chromium against the stand-in: its five tabs
// in every language at both widths with the service's insights, actions, skill gaps and feed,
// axe and the keyboard; reading an insight by keyboard lowers the count and survives a reload.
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
  const mine = checks.standIn.main.personalOf("user-1");
  mine.insights = [
    {
      id: "i1",
      category: "career",
      priority: "high",
      generatedAt: "2026-03-01T10:00:00Z",
      title: "You ship on Fridays",
      body: "Most of your launches land at the week's end.",
      action: "Try a Tuesday release",
    },
    {
      id: "i2",
      category: "health",
      priority: "low",
      read: true,
      generatedAt: "2026-03-02T10:00:00Z",
      title: "Walks help",
      body: "Your mood rises after walks.",
    },
  ];
  mine.recommendations = [
    {
      id: "r1",
      type: "skill",
      confidence: 82,
      title: "Learn SQL",
      description: "Your reports need it.",
      reasoning: "Three questions about joins this week.",
    },
  ];
  mine.skillGaps = [
    {
      id: "g1",
      skillName: "SQL",
      priority: "high",
      currentLevel: "beginner",
      targetLevel: "advanced",
      estimatedTime: "6 weeks",
      learningPath: ["Joins", "Indexes"],
    },
  ];
  mine.events = [
    {
      id: "e1",
      event_type: "web_search",
      created_at: new Date(Date.now() - 5 * 60_000).toISOString(),
    },
    {
      id: "e2",
      event_type: "weekly_review_sent",
      created_at: new Date(Date.now() - 26 * 3_600_000).toISOString(),
    },
  ];
  mine.stats = { conversations: 12, tools_used: 4 };
});

const signedIn = () => signedInStorage(checks.standIn.main, "user-1", { tourSeen: false });

test("the insights page in every language at both widths: five tabs, axe, the keyboard", async () => {
  const view = await checks.check.open("/insights", { storage: signedIn() });
  await inEveryLanguage(view, async (language, width) => {
    const t = messagesOf(language, "insights");
    const { page } = view;
    await page.getByRole("heading", { level: 1, name: t.title }).waitFor();
    await page
      .getByRole("tab", { name: t.tabInsightsCount.replace("{count}", "1") })
      .waitFor();
    const tabs = await page.getByRole("tab").allInnerTexts();
    assert.deepEqual(
      tabs.map((x) => x.toLowerCase()),
      [
        t.tabOverview,
        t.tabActivity,
        t.tabInsightsCount.replace("{count}", "1"),
        t.tabActions,
        t.tabSkills,
      ].map((x) => x.toLowerCase()),
    );
    await page.getByText(`12 ${t.conversations}`).waitFor();
    assert.equal(await page.locator("[data-event]").count(), 2);
    const panels = [
      ["activity", "[data-day]", 2],
      ["insights", "[data-insight]", 2],
      ["recommendations", "[data-recommendation]", 1],
      ["skills", "[data-skill-gap]", 1],
    ];
    const stops = (await keyboardWalk(page)).map((s) => s.name);
    assert.ok(
      stops.includes(t.tabSkills) ||
        stops.some((s) => s.toLowerCase() === t.tabSkills.toLowerCase()),
    );
    await assertAccessible(page, `/insights overview ${language} ${width}`);
    await assertFitsWidth(page);
    for (const [id, selector, count] of panels) {
      const label = {
        activity: t.tabActivity,
        insights: t.tabInsightsCount.replace("{count}", "1"),
        recommendations: t.tabActions,
        skills: t.tabSkills,
      }[id];
      await page.getByRole("tab", { name: label }).click();
      await page.locator(selector).first().waitFor();
      assert.equal(
        await page.locator(selector).count(),
        count,
        `${language}: ${id}`,
      );
      await assertAccessible(page, `/insights ${id} ${language} ${width}`);
      await assertFitsWidth(page);
    }
    assert.equal(
      await page
        .getByRole("progressbar", { name: "SQL" })
        .getAttribute("aria-valuenow"),
      "33",
    );
  });
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("reading an insight by keyboard lowers the count at once and stays read after a reload", async () => {
  const { page, errors, close } = await checks.check.open("/insights", {
    storage: signedIn(),
    width: 375,
  });
  const t = messagesOf("en", "insights");
  await page.getByRole("tab", { name: "Insights (1)" }).click();
  await page.locator('[data-insight="i1"]').waitFor();
  await tabTo(page, /You ship on Fridays/);
  await page.keyboard.press("Enter");
  await page.getByRole("tab", { name: t.tabInsights, exact: true }).waitFor();
  await page.reload();
  await page.getByText(`12 ${t.conversations}`).waitFor();
  // The service, asked again, still calls it unread; this device's mark stands.
  await page.getByRole("tab", { name: t.tabInsights, exact: true }).waitFor();
  assert.equal(checks.standIn.main.calls("GET", "/insights").length, 2);
  // Recommendations and skill gaps came the first time and are fresh now.
  assert.equal(checks.standIn.main.calls("GET", "/recommendations").length, 1);
  assert.deepEqual(errors, []);
  await close();
});
