// The public pages and the Talk screen of the web build in Debian's chromium, as
// visitors and keyboard users meet them: axe-core finds nothing serious or
// critical in English and in Arabic at a phone's and a desktop's width, and a
// walk with Tab alone reaches every control with a focus ring it can be seen by.
import { test } from "node:test";
import assert from "node:assert/strict";
import { assertAccessible, keyboardWalk, pageChecksForFile, WIDTHS } from "../support/page-check.mjs";

const checks = pageChecksForFile();

const heading = (page) => page.locator("#root h1").first().waitFor();
const talkControls = (page) => page.locator("main[data-screen=talk] [data-control=help]").waitFor();
const openedBy = (control) => async (page) => {
  await talkControls(page);
  await page.locator(`main[data-screen=talk] [data-control=${control}]`).click();
  await page.locator("dialog[open]").waitFor();
};

// Every page checked, and the state it is checked in. axe also reports "meta-viewport" (moderate,
// so not failing here) on each: the document's own viewport tag turns zooming off, and it stays.
// The service pages add their rows to their own suites with the same checks.
const PAGES = [
  ["/", heading],
  ["/features/memory", heading],
  ["/features/tools", heading],
  ["/faq", heading],
  ["/download", heading],
  ["/support", heading],
  ["/legal/privacy", heading],
  ["/legal/terms", heading],
  ["/no/such/page", heading],
  ["/talk", talkControls],
  ["/talk with the help panel", openedBy("help")],
  ["/talk with the model picker", openedBy("model")],
  ["/talk with the feedback sheet", openedBy("feedback")],
  [
    "/talk with the keyboard shortcuts",
    async (page) => {
      await talkControls(page);
      await page.keyboard.press("?");
      await page.locator("dialog[open]").waitFor();
    },
  ],
  ["/talk with the tour", (page) => page.locator("[data-testid=walkthrough-dots]").waitFor(), { tour: true }],
];

for (const language of ["en", "ar"]) {
  for (const width of WIDTHS) {
    test(`axe finds nothing serious on the public pages and the Talk screen, ${language} at ${width} px`, async () => {
      for (const [what, ready, { tour = false } = {}] of PAGES) {
        const route = what.split(" ")[0];
        const storage = tour ? {} : { orva_walkthrough_seen: "1" };
        const view = await checks.check.open(route, { language, width, storage });
        await ready(view.page);
        await view.page.waitForLoadState("networkidle");
        await assertAccessible(view.page, `${what} (${language}, ${width} px)`);
        assert.deepEqual(view.errors, [], what);
        await view.close();
      }
    });
  }
}

test("Tab alone reaches every control of /, /faq and /talk, each with its focus ring", async () => {
  const walked = {};
  for (const route of ["/", "/faq", "/talk"]) {
    const view = await checks.check.open(route, { storage: { orva_walkthrough_seen: "1" } });
    await (route === "/talk" ? talkControls : heading)(view.page);
    walked[route] = (await keyboardWalk(view.page)).map((stop) => stop.name);
    assert.deepEqual(view.errors, [], route);
    await view.close();
  }
  // Each page's own controls are among the stops, not only the header's.
  assert.ok(walked["/"].some((name) => /^(Talk to Orva|Try it free)$/.test(name)), walked["/"].join(" | "));
  assert.ok(walked["/faq"].includes("Talk to Orva"), walked["/faq"].join(" | "));
  for (const control of ["Help", "Switch inference mode", "Send feedback", "Attach file", "Show text"]) {
    assert.ok(walked["/talk"].includes(control), `${control} in ${walked["/talk"].join(" | ")}`);
  }
});
