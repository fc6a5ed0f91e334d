// The profile page of the web build in Debian's chromium against the stand-in:
// its sections in every language at phone and desktop width, axe-core and the
// keyboard; a custom skill kept across a reload and offered to the service
// once per entry; the share code decoded back into the referral address; and
// the skill chart's render and focus-change times.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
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
import { until } from "../support/desktop.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const { startStandIn } = await import(
  path.join(root, "web/test-support/stand-in-server.mjs")
);
const jsQR = readFileSync(
  createRequire(path.join(root, "web/package.json")).resolve(
    "jsqr/dist/jsQR.js",
  ),
  "utf8",
);

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

async function openProfile(options = {}) {
  const view = await checks.check.open("/profile", {
    storage: signedInStorage(checks.standIn.main),
    ...options,
  });
  const t = messagesOf(options.language ?? "en", "profile");
  await view.page.getByRole("heading", { level: 1, name: t.heading }).waitFor();
  await view.page.getByText(t.noEducation).waitFor();
  return { ...view, t };
}

for (const width of WIDTHS) {
  test(`the profile page in every language at ${width} px: its sections, axe, the keyboard`, async () => {
    for (const language of LANGUAGES) {
      const view = await openProfile({ language, width });
      const { page, t } = view;
      assert.deepEqual(await page.locator("main h2").allTextContents(), [
        t.education,
        t.skills,
        t.healthGoals,
        t.career,
      ]);
      assert.equal(await page.locator("[data-skill]").count(), 287);
      assert.equal(
        await page
          .getByRole("img", {
            name: t.avatarFor.replace("{name}", t.avatarUser),
          })
          .count(),
        1,
      );
      await assertAccessible(page, `/profile ${language} ${width}`);
      await assertFitsWidth(page);
      const stops = (await keyboardWalk(page, { max: 80 })).map((s) => s.name);
      for (const name of [
        t.shareLabel,
        t.edit,
        `${t.addEntry} ${t.skills}`,
        `${t.addEntry} ${t.career}`,
      ]) {
        assert.ok(
          stops.includes(name),
          `${language} ${width}: Tab reaches "${name}" (${stops.join(" | ")})`,
        );
      }
      // The education dialog, in the page's language, through the one dialog component.
      await page
        .getByRole("button", { name: `${t.addEntry} ${t.education}` })
        .click();
      await page.getByRole("dialog", { name: t.addEducation }).waitFor();
      await assertAccessible(
        page,
        `/profile education dialog ${language} ${width}`,
      );
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
    }
  });
}

test("a custom skill is title-cased, kept across a reload, recorded once and offered each time", async () => {
  const { page, t, errors, close } = await openProfile();
  const addCustom = async (typed) => {
    await page
      .getByRole("button", { name: `${t.addEntry} ${t.skills}` })
      .click();
    await page.getByRole("button", { name: t.addCustomSkill }).click();
    await page.getByLabel(t.customSkillName).fill(typed);
    await page.getByRole("button", { name: t.next }).click();
    await page.getByRole("button", { name: t.profExpert }).click();
    await page.getByLabel(t.yearsExperience).fill("1");
    await page.getByRole("button", { name: t.addToProfile }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
  };
  await addCustom("  data   viz ");
  await page.getByText(t.saved).waitFor();
  await page.reload();
  await page.getByText("Data Viz", { exact: true }).waitFor();
  assert.equal(await page.getByText(`${t.profExpert} · 1yr`).count(), 1);
  await addCustom("data viz");
  await until(
    () => checks.standIn.main.suggestedSkills.length === 2,
    "both suggestions",
  );
  assert.deepEqual(checks.standIn.main.suggestedSkills, [
    { user: "user-1", name: "Data Viz" },
    { user: "user-1", name: "Data Viz" },
  ]);
  assert.deepEqual(errors, []);
  await close();
});

test("the share code decodes to the referral address", async () => {
  const url = "https://orva.example/r/ada-42?from=profile&x=%C3%A9";
  checks.standIn.main.accountOf("user-1").referral = url;
  const { page, errors, close } = await openProfile();
  const qr = messagesOf("en", "profileQr");
  await page
    .getByRole("button", { name: messagesOf("en", "profile").shareLabel })
    .click();
  const code = page.getByRole("img", { name: qr.qrAlt });
  await code.waitFor();
  await page.addScriptTag({ content: jsQR });
  const decoded = await code.evaluate((canvas) => {
    const { width, height } = canvas;
    const pixels = canvas.getContext("2d").getImageData(0, 0, width, height);
    return {
      width,
      height,
      data: window.jsQR(pixels.data, width, height)?.data ?? null,
    };
  });
  assert.equal(decoded.data, url);
  assert.equal(await page.getByText(url).count(), 1);
  await assertAccessible(page, "share dialog");
  assert.deepEqual(errors, []);
  await close();
});

test("the skill chart's first render and a focus change (timings as diagnostics)", async (t) => {
  const { page, close } = await openProfile();
  const times = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const wedge = [...document.querySelectorAll("[data-wedge]")].find(
      (w) => w.getAttribute("data-wedge") === "Social",
    );
    const focus = [];
    for (let i = 0; i < 6; i += 1) {
      const start = performance.now();
      wedge.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      await frame();
      focus.push(performance.now() - start);
    }
    return {
      focus,
      segments: document.querySelectorAll("[data-skill]").length,
    };
  });
  assert.equal(times.segments, 287, "six clicks toggle the focus back off");
  const paint = await page.evaluate(() =>
    performance.getEntriesByType("paint").map((e) => [e.name, e.startTime]),
  );
  t.diagnostic(
    `paints: ${JSON.stringify(paint)}; focus change to next frame (ms): ${times.focus.map((x) => x.toFixed(1)).join(", ")}`,
  );
  await close();
});
