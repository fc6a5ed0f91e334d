// The learn page of the web build in Debian's chromium against the stand-in: the
// starter decks and a practice card in every language at phone and desktop
// width, with axe-core and the keyboard; and an answer spoken into the
// browser's fake microphone (espeak-ng), recognised by the transcription
// stand-in from the uploaded samples and graded on the card.
import { test, beforeEach, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  LANGUAGES,
  WIDTHS,
  assertAccessible,
  assertFitsWidth,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
} from "../support/page-check.mjs";
import { voiceOf } from "../support/audio-fixtures.mjs";

// "el agua" said in Spanish, with silence around it, as the fake microphone's one playing.
const dir = mkdtempSync(path.join(os.tmpdir(), "orva-learn-"));
const at = (name) => path.join(dir, name);
execFileSync("espeak-ng", ["-v", "es", "-w", at("said.wav"), "el agua"]);
execFileSync("sox", [
  at("said.wav"),
  "-r",
  "48000",
  "-c",
  "1",
  "-b",
  "16",
  at("mic.wav"),
  "pad",
  "0.8",
  "1.2",
]);
const micSeconds = Number(
  execFileSync("soxi", ["-D", at("mic.wav")], { encoding: "utf8" }).trim(),
);
const spoken = voiceOf(at("said.wav"), at("voice.wav"));
after(() => rmSync(dir, { recursive: true, force: true }));

const checks = pageChecksForFile({
  args: [
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${at("mic.wav")}%noloop`,
  ],
});
beforeEach(() => checks.standIn.reset());

const STARTERS = [
  "Spanish — Everyday Words",
  "General Knowledge",
  "World Capitals",
];

for (const width of WIDTHS) {
  test(`the learn page in every language at ${width} px: decks, a card, axe, keyboard`, async () => {
    for (const language of LANGUAGES) {
      const t = messagesOf(language, "learn");
      const view = await checks.check.open("/learn", {
        language,
        width,
        storage: { orva_onboarding_done: "1" },
      });
      const { page } = view;
      await page.getByRole("heading", { name: STARTERS[2] }).waitFor();
      assert.deepEqual(
        await page.locator("[data-deck] h2").allTextContents(),
        STARTERS,
      );
      assert.deepEqual(await page.getByRole("tab").allTextContents(), [
        `${t.tabDecks} (25)`,
        t.tabLibrary,
        t.tabCreate,
      ]);
      await assertAccessible(page, `/learn ${language} ${width}`);
      await assertFitsWidth(page);
      const practice = t.practiceDue.replace("{n}", "10");
      const stops = (await keyboardWalk(page, { max: 40 })).map((s) => s.name);
      assert.ok(
        stops.includes(practice),
        `${language}: Tab reaches "${practice}" (${stops.join(" | ")})`,
      );

      await page.getByRole("button", { name: practice }).click();
      await page
        .getByText(t.cardOf.replace("{i}", "1").replace("{n}", "10"))
        .waitFor();
      await page.getByRole("heading", { name: "“hello” in Spanish" }).waitFor();
      await assertAccessible(page, `/learn session ${language} ${width}`);
      await assertFitsWidth(page);
      await page.getByRole("button", { name: t.endSession }).click();
      // The library: the community's decks (none yet), the code box and the catalogue.
      await page.getByRole("tab", { name: t.tabLibrary }).click();
      await page.getByText(t.communityEmpty).waitFor();
      assert.equal(await page.locator("[data-catalog]").count(), 8);
      await assertAccessible(page, `/learn library ${language} ${width}`);
      await assertFitsWidth(page);
      await page.getByRole("tab", { name: `${t.tabDecks} (25)` }).click();
      await page.locator("[data-deck]").first().waitFor();
      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
    }
  });
}

test("an answer spoken into the microphone is transcribed from its samples and graded on the card", async () => {
  const t = messagesOf("en", "learn");
  checks.standIn.main.sentences = [{ text: "el agua", samples: spoken }];
  const tokens = checks.standIn.main.issueTokens({ user: "user-1" });
  const { page, errors, close } = await checks.check.open("/learn", {
    storage: {
      orva_token: tokens.access_token,
      orva_refresh_token: tokens.refresh_token,
      orva_onboarding_done: "1",
    },
  });
  await page.getByRole("button", { name: "Practice 10 due" }).click();
  for (let i = 0; i < 3; i += 1) {
    await page.getByText(`Card ${i + 1} of 10`).waitFor();
    await page.getByRole("button", { name: t.skip }).click();
  }
  await page.getByRole("heading", { name: "“water” in Spanish" }).waitFor();
  await page.getByRole("button", { name: t.speakToggle }).click();
  await page.getByRole("button", { name: t.speakStart }).click();
  const stop = page.getByRole("button", { name: t.speakStop });
  await stop.waitFor();
  // The fake microphone plays its file once from the capture's start: stop once all of it went in.
  const started = Date.now();
  await page.waitForFunction(
    (ms) => performance.now() >= ms,
    (await page.evaluate(() => performance.now())) + micSeconds * 1000,
  );
  assert.ok(Date.now() - started >= micSeconds * 1000);
  await stop.click();

  await page.getByText("Heard: “el agua”").waitFor();
  // Spoken "el agua" scores below the bar against "agua", so the words themselves are graded: an accepted form.
  assert.equal(await page.getByRole("status").textContent(), t.correct);
  const [upload] = checks.standIn.main.calls("POST", "/transcribe");
  assert.equal(upload.headers["content-type"], "application/octet-stream");
  assert.equal(upload.upload.form, "samples");
  assert.deepEqual(
    upload.upload.scores.filter((s) => s.score > 0.8).map((s) => s.text),
    ["el agua"],
  );
  assert.deepEqual(errors, []);
  await close();
});
