// The wellbeing page of the web build in Debian's chromium: its journal in every language at both
// widths, axe and the keyboard; an entry added with the keyboard and kept across a reload; the
// body drawing the moods' wave; and the clear prompt, whose "no" keeps the journal.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  assertAccessible,
  assertFitsWidth,
  inEveryLanguage,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
  tabTo,
} from "../support/page-check.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const { PNG } = createRequire(path.join(root, "web/package.json"))("pngjs");
const checks = pageChecksForFile();

/** Lit pixels in a screenshot of an element: the body draws light on black. */
async function litPixels(locator) {
  const png = PNG.sync.read(await locator.screenshot());
  let lit = 0;
  for (let i = 0; i < png.data.length; i += 4)
    if (png.data[i] + png.data[i + 1] + png.data[i + 2] > 120) lit += 1;
  return lit;
}

async function addEntry(page, t, { mood, note, tags }) {
  await page
    .getByRole("button", { name: new RegExp(t[`mood${mood}`]) })
    .click();
  await page.getByLabel(t.noteLabel).fill(note);
  await page.getByLabel(t.tagsLabel).fill(tags);
  await page.getByRole("button", { name: t.addEntry }).click();
  await page.getByRole("status").getByText(t.saved).waitFor();
}

test("the wellbeing page in every language at both widths: an empty journal, axe, the keyboard", async () => {
  const view = await checks.check.open("/wellbeing");
  await inEveryLanguage(view, async (language, width) => {
    const t = messagesOf(language, "wellbeing");
    const { page } = view;
    await page.getByRole("heading", { level: 1, name: t.title }).waitFor();
    await page.getByText(t.historyEmpty).waitFor();
    assert.equal(await page.getByText(t.trendEmpty).count(), 1);
    const names = (await keyboardWalk(page)).map((s) => s.name);
    for (const name of [t.promptCta, t.addEntry, `${t.mood1}`]) {
      assert.ok(
        names.some((n) => n.includes(name)),
        `${language} ${width}: Tab reaches "${name}" (${names.join(" | ")})`,
      );
    }
    await assertAccessible(page, `/wellbeing ${language} ${width}`);
    await assertFitsWidth(page);
  });
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("entries are kept across a reload, the body draws their wave, and clearing asks first", async () => {
  const { page, errors, close } = await checks.check.open("/wellbeing", {
    width: 1440,
  });
  const t = messagesOf("en", "wellbeing");
  await page.getByText(t.historyEmpty).waitFor();
  assert.equal(
    await page.locator("[data-trend] canvas").count(),
    0,
    "no body without entries",
  );

  // The first entry by keyboard alone: a mood, a note, then Add entry.
  await tabTo(page, new RegExp(t.mood5));
  await page.keyboard.press("Enter");
  await tabTo(page, t.noteLabel);
  await page.keyboard.type("Long walk");
  await tabTo(page, t.addEntry);
  await page.keyboard.press("Enter");
  await page.getByRole("status").getByText(t.saved).waitFor();
  await addEntry(page, t, { mood: 2, note: "Tired", tags: " work ,, sleep " });

  await page.reload();
  await page.locator("[data-entry]").nth(1).waitFor();
  const rows = await page.locator("[data-entry]").allInnerTexts();
  assert.match(
    rows[0],
    /Low[\s\S]*just now[\s\S]*Tired[\s\S]*work[\s\S]*sleep/,
  );
  assert.match(rows[1], /Great[\s\S]*Long walk/);
  assert.equal(
    await page.getByText(t.trendHint.replace("{n}", "2")).count(),
    1,
  );
  assert.equal(
    await page
      .getByText(t.statTotal)
      .locator("xpath=following-sibling::dd")
      .innerText(),
    "2",
  );
  assert.equal(
    await page
      .getByText(t.statStreak)
      .locator("xpath=following-sibling::dd")
      .innerText(),
    "1d",
  );
  await page.locator("[data-trend] canvas").waitFor();
  const trend = page.locator("[data-trend]");
  await page.waitForFunction(
    () => document.querySelector("[data-trend] canvas")?.width > 0,
  );
  for (let tries = 0; (await litPixels(trend)) < 200; tries += 1) {
    assert.ok(tries < 50, "the body drew the wave");
    await page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => r())),
    );
  }

  await page.getByRole("button", { name: t.clearAll }).click();
  const prompt = page.getByRole("dialog", { name: t.confirmClear });
  await assertAccessible(page, "the clear prompt");
  await prompt.getByRole("button", { name: t.confirmNo }).click();
  await prompt.waitFor({ state: "detached" });
  await page.reload();
  await page.locator("[data-entry]").nth(1).waitFor();

  await page.getByRole("button", { name: t.clearAll }).click();
  await page.keyboard.press("Escape");
  await prompt.waitFor({ state: "detached" });
  assert.equal(await page.locator("[data-entry]").count(), 2, "Escape says no");
  await page.getByRole("button", { name: t.clearAll }).click();
  await prompt.getByRole("button", { name: t.confirmYes }).click();
  await page.getByText(t.historyEmpty).waitFor();
  await page.reload();
  await page.getByText(t.historyEmpty).waitFor();
  assert.deepEqual(errors, []);
  await close();
});
