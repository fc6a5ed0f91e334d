// The explore page of the web build in Debian's chromium against the stand-in:
// the memory graph drawn from what the memory pull brought, its legend, the
// skill tree with the profile's skills and the programme missions, in every
// language at phone and desktop width, with axe-core and the keyboard.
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
} from "../support/page-check.mjs";

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

const MISSION = {
  id: "park/1",
  title: "Park cleanup",
  description: "Saturday morning in the park.",
  status: "active",
  difficultyLevel: "beginner",
  currentParticipants: 3,
  maxParticipants: 10,
  estimatedDuration: 2,
  location: "Lisbon",
  missionType: "civic",
};

/** A signed-in user whose memory, on the service, holds a profile, a few entities and a pattern. */
function signedInWithMemory() {
  const main = checks.standIn.main;
  const tokens = main.issueTokens({ user: "user-1" });
  const context = main.memoryOf("user-1").context;
  const entry = (key, value) =>
    context.set(`laptop\n${key}`, {
      key,
      value: JSON.stringify(value),
      updated_at: main.stamp(),
    });
  entry("profile", { name: "Ada", city: "Lisbon", occupation: "Engineer" });
  entry("entities", [
    { id: "e-bob", type: "person", name: "Bob", confidence: 0.9 },
    { id: "e-porto", type: "city", name: "Porto", confidence: 0.7 },
    { id: "e-chess", type: "hobby", name: "Chess", confidence: 0.5 },
  ]);
  entry("relationships", [
    { fromId: "e-bob", toId: "e-chess", type: "plays", weight: 4 },
  ]);
  context.set("laptop\npersona_addendum", {
    key: "persona_addendum",
    value: "Likes tea. Works late.",
    updated_at: main.stamp(),
  });
  entry("profile_skills", [{ name: "Python" }]);
  for (const [path, body] of [
    ["list", { missions: [MISSION] }],
    ["mine", { missions: [] }],
    [
      "matches",
      {
        matches: [{ mission: MISSION, matchScore: 87, reasons: ["near you"] }],
      },
    ],
  ]) {
    main.route(
      "GET",
      `/missions/velmi/${path}`,
      main.signedIn(() => ({ status: 200, body })),
    );
  }
  return {
    orva_token: tokens.access_token,
    orva_refresh_token: tokens.refresh_token,
    orva_onboarding_done: "1",
    orva_walkthrough_seen: "1",
  };
}

for (const width of WIDTHS) {
  test(`the explore page in every language at ${width} px: graph, skills, missions, axe, keyboard`, async () => {
    for (const language of LANGUAGES) {
      const t = messagesOf(language, "explore");
      const view = await checks.check.open("/explore", {
        language,
        width,
        storage: signedInWithMemory(),
      });
      const { page } = view;
      await page.locator('main[data-graph-state="shown"]').waitFor();
      assert.equal(await page.getByRole("img", { name: t.tagline }).count(), 1);
      assert.deepEqual(
        await page
          .getByRole("list", { name: t.legend })
          .locator("li")
          .allTextContents(),
        [
          t.legendProfile,
          t.legendPeople,
          t.legendPlaces,
          t.legendTopics,
          t.legendOrgs,
          t.legendPatterns,
        ],
      );
      assert.equal(
        await page.locator("[data-hover-info]").textContent(),
        t.hoverHint,
      );
      // The canvas is drawn: some of its pixels are lit.
      const lit = await page.evaluate(() => {
        const canvas = document.querySelector("main canvas");
        const data = canvas
          .getContext("2d")
          .getImageData(0, 0, canvas.width, canvas.height).data;
        let n = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
        return n;
      });
      assert.ok(lit > 1000, `${language}: ${lit} lit pixels`);
      await assertAccessible(page, `/explore ${language} ${width}`);
      await assertFitsWidth(page);
      // The view buttons are set in capitals, which chromium's names keep.
      const stops = (await keyboardWalk(page, { max: 40 })).map((s) =>
        s.name.toLocaleLowerCase(language),
      );
      for (const name of [
        t.viewGraph,
        t.viewSkills,
        t.viewMissions,
        t.viewPeople,
      ])
        assert.ok(
          stops.includes(name.toLocaleLowerCase(language)),
          `${language}: Tab reaches "${name}" (${stops.join(" | ")})`,
        );

      await page.getByRole("button", { name: t.viewSkills }).click();
      await page.getByRole("heading", { name: t.skillTitle }).waitFor();
      await page.locator("[data-skill]").first().waitFor();
      await assertAccessible(page, `/explore skills ${language} ${width}`);

      await page.getByRole("button", { name: t.viewMissions }).click();
      const link = page.getByRole("link", { name: /Park cleanup/ });
      await link.waitFor();
      assert.equal(await link.getAttribute("href"), "/missions/park%2F1");
      await assertAccessible(page, `/explore missions ${language} ${width}`);
      await assertFitsWidth(page);
      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
      checks.standIn.reset();
    }
  });
}
