// Every language fits the screen, in Debian's chromium with real CJK and Devanagari glyphs (Noto):
// at phone and desktop width the header's controls never overlap, an open menu lies inside the
// viewport (right-to-left included), and a heading breaks only between words.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  LANGUAGES,
  WIDTHS,
  messagesOf,
  pageChecksForFile,
  signedInStorage,
} from "../support/page-check.mjs";

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

// The header's visible controls, each with its box; any two that overlap, and any that leave the viewport.
function headerFaults() {
  const controls = [...document.querySelectorAll("header a, header button")]
    .map((el) => ({
      name: (
        el.getAttribute("aria-label") ||
        el.textContent ||
        el.tagName
      ).trim(),
      box: el.getBoundingClientRect(),
      el,
    }))
    .filter(({ box }) => box.width > 0 && box.height > 0);
  const faults = [];
  const logo = document.querySelector("header img");
  if (logo && logo.getBoundingClientRect().width < logo.width)
    faults.push(
      `the logo is squeezed to ${Math.round(logo.getBoundingClientRect().width)} px`,
    );
  // Only the voice pill may take two lines; every other label keeps to one.
  // A label wraps when a piece of its text starts below the first piece's line.
  const wraps = (el) => {
    const rects = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      rects.push(...[...range.getClientRects()].filter((r) => r.width > 0));
    }
    return rects.some((r) => r.top >= rects[0].bottom - 1);
  };
  for (const { name, el } of controls)
    if (!el.hasAttribute("data-voice-state") && wraps(el))
      faults.push(`${name} wraps`);
  controls.forEach((a, i) => {
    if (a.box.left < 0 || a.box.right > innerWidth)
      faults.push(`${a.name} leaves the viewport`);
    for (const b of controls.slice(i + 1)) {
      const x =
        Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const y =
        Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (x > 0 && y > 0)
        faults.push(`${a.name} overlaps ${b.name} by ${Math.round(x)} px`);
    }
  });
  return faults;
}

function outsideViewport(selector) {
  const box = document.querySelector(selector)?.getBoundingClientRect();
  if (!box) return `${selector} is not open`;
  return box.left < 0 || box.right > innerWidth
    ? `${selector} spans ${Math.round(box.left)}..${Math.round(box.right)}`
    : null;
}

// Each line break inside a heading must fall on a word boundary of the page's language, and the heading
// fit. Chinese lines may break between any two characters, so there only the fit is checked.
function headingBreaksInsideWords() {
  const language = document.documentElement.lang;
  const segmenter = new Intl.Segmenter(language, { granularity: "word" });
  const faults = [];
  for (const heading of document.querySelectorAll("h1, h2")) {
    const box = heading.getBoundingClientRect();
    if (box.width === 0) continue;
    // Kept whole, a heading must still fit.
    if (
      heading.scrollWidth > heading.clientWidth + 1 ||
      box.left < 0 ||
      box.right > innerWidth
    ) {
      faults.push(`"${heading.textContent}" is wider than the screen`);
    }
    // Text nodes separately: a <br> is a break the page asked for.
    const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent;
      const boundaries = new Set(
        [...segmenter.segment(text)].map((s) => s.index),
      );
      const range = document.createRange();
      let lastTop = null;
      for (let i = 0; i < text.length; i++) {
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const rect = range.getClientRects()[0];
        if (!rect || /\s/.test(text[i])) continue;
        if (
          language !== "zh" &&
          lastTop !== null &&
          rect.top > lastTop + rect.height / 2 &&
          !boundaries.has(i)
        ) {
          faults.push(
            `"${text.slice(Math.max(0, i - 4), i)}|${text.slice(i, i + 4)}" in "${text}"`,
          );
        }
        lastTop = rect.top;
      }
    }
  }
  return faults;
}

test("the home page, signed out: header controls apart, the phone menu inside the screen, headings whole", async () => {
  const faults = [];
  for (const language of LANGUAGES) {
    for (const width of WIDTHS) {
      const where = `${language} at ${width} px`;
      const view = await checks.check.open("/", {
        language,
        width,
        storage: { orva_onboarding_done: "1" },
      });
      const { page } = view;
      await page.locator("h1").first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      for (const f of await page.evaluate(headerFaults))
        faults.push(`${where}: ${f}`);
      for (const f of await page.evaluate(headingBreaksInsideWords))
        faults.push(`${where}: heading breaks inside a word at ${f}`);
      if (width < 640) {
        await page
          .locator("header")
          .getByRole("button", { name: "Menu" })
          .click();
        await page.locator("header nav .absolute a[href='/signin']").waitFor();
        const off = await page.evaluate(
          outsideViewport,
          "header nav .absolute",
        );
        if (off) faults.push(`${where}: the menu ${off}`);
      }
      await view.close();
    }
  }
  assert.deepEqual(faults, []);
});

test("signed in: header controls apart and the account menu inside the screen", async () => {
  const faults = [];
  for (const language of LANGUAGES) {
    for (const width of WIDTHS) {
      const where = `${language} at ${width} px`;
      const view = await checks.check.open("/account", {
        language,
        width,
        storage: signedInStorage(checks.standIn.main),
      });
      const { page } = view;
      await page
        .getByRole("heading", {
          level: 1,
          name: messagesOf(language, "account").heading,
        })
        .waitFor();
      await page.evaluate(() => document.fonts.ready);
      for (const f of await page.evaluate(headerFaults))
        faults.push(`${where}: ${f}`);
      await page
        .locator("header")
        .getByRole("button", { name: "Menu" })
        .click();
      await page
        .locator("#account-menu, header nav[aria-label='Menu']")
        .first()
        .waitFor();
      const off = await page.evaluate(
        outsideViewport,
        "header nav[aria-label='Menu']",
      );
      if (off) faults.push(`${where}: the account menu ${off}`);
      await view.close();
    }
  }
  assert.deepEqual(faults, []);
});
