// The documents pages of the web build in Debian's chromium against the stand-in:
// the list synced from the service, its tabs, the new-document dialog and a
// meeting's page with its notes and folded transcript, in every language at
// phone and desktop width, with axe-core and the keyboard; and a document
// written by the service from the dialog.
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
import { until } from "../support/desktop.mjs";

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

const SEPARATOR = "\n\n---TRANSCRIPT---\n\n";

function signedIn() {
  const tokens = checks.standIn.main.issueTokens({ user: "user-1" });
  return {
    orva_token: tokens.access_token,
    orva_refresh_token: tokens.refresh_token,
    orva_onboarding_done: "1",
    orva_walkthrough_seen: "1",
  };
}

function seedDocuments() {
  const docs = checks.standIn.main.memoryOf("user-1").documents;
  docs.push(
    {
      id: "srv-memo",
      title: "Quarterly memo",
      doc_type: "memo",
      content: "# Plan\n\n- [x] ship\n- [ ] rest",
    },
    {
      id: "srv-meet",
      title: "Design review",
      doc_type: "meeting",
      content: `## Decisions\n\n- Keep the dark theme${SEPARATOR}You: keep it dark\nThem: agreed`,
    },
  );
}

for (const width of WIDTHS) {
  test(`the documents pages in every language at ${width} px: list, dialog, meeting page, axe, keyboard`, async () => {
    for (const language of LANGUAGES) {
      seedDocuments();
      const t = messagesOf(language, "documents");
      const view = await checks.check.open("/documents", {
        language,
        width,
        storage: signedIn(),
      });
      const { page } = view;
      await page.getByRole("link", { name: /Design review/ }).waitFor();
      await page.getByRole("link", { name: /Quarterly memo/ }).waitFor();
      assert.deepEqual(await page.getByRole("tab").allTextContents(), [
        t.all,
        t.typeMeeting,
        t.typeMemo,
      ]);
      await assertAccessible(page, `/documents ${language} ${width}`);
      await assertFitsWidth(page);
      const stops = (await keyboardWalk(page, { max: 40 })).map((s) => s.name);
      assert.ok(
        stops.includes(t.newDocument),
        `${language}: Tab reaches "${t.newDocument}" (${stops.join(" | ")})`,
      );

      await page.getByRole("button", { name: t.newDocument }).click();
      const dialog = page.getByRole("dialog", { name: t.dialogTitle });
      await dialog.waitFor();
      assert.equal(
        await page.evaluate(() => document.activeElement?.tagName),
        "INPUT",
      );
      await assertAccessible(page, `/documents dialog ${language} ${width}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      await page.getByRole("link", { name: /Design review/ }).click();
      await page
        .getByRole("heading", { level: 1, name: "Design review" })
        .waitFor();
      await page.getByText("Keep the dark theme").waitFor();
      assert.equal(
        await page.getByText(t.typeMeetingSg, { exact: true }).count(),
        1,
      );
      const fold = page.getByRole("button", {
        name: new RegExp(t.fullTranscript),
      });
      await fold.click();
      assert.equal(
        await page.locator("[data-transcript]").textContent(),
        "You: keep it dark\nThem: agreed",
      );
      await assertAccessible(page, `/documents/srv-meet ${language} ${width}`);
      await assertFitsWidth(page);
      assert.deepEqual(view.errors, [], `${language}: page errors`);
      await view.close();
      checks.standIn.reset();
    }
  });
}

test("a document the dialog asks for is written by the service, saved there and listed first", async () => {
  const t = messagesOf("en", "documents");
  const { page, errors, close } = await checks.check.open("/documents", {
    storage: signedIn(),
  });
  await page.getByText(t.emptyTitle).waitFor();
  await page.getByRole("button", { name: t.newDocument }).first().click();
  await page.getByLabel(t.titleLabel).fill("Trip plan");
  await page.getByLabel(t.typeLabel).selectOption("action_plan");
  await page.getByLabel(new RegExp(t.promptLabel)).fill("three days in Lisbon");
  await page.getByRole("button", { name: t.generate }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.getByRole("link", { name: /Trip plan/ }).click();
  await page
    .getByRole("heading", { level: 1, name: "three days in Lisbon" })
    .waitFor();
  const [asked] = checks.standIn.main.calls("POST", "/generate-document");
  assert.deepEqual(asked.json, {
    topic: "three days in Lisbon",
    type: "action_plan",
  });
  await until(
    () => checks.standIn.main.calls("POST", "/documents").length === 1,
    "the save",
  );
  assert.equal(
    checks.standIn.main.memoryOf("user-1").documents[0].title,
    "Trip plan",
  );
  assert.deepEqual(errors, []);
  await close();
});
