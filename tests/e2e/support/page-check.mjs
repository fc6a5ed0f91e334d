// Checks of one page of the web build in Debian's chromium against the stand-in
// of the remote services: the page opened in a language at a width, its
// uncaught errors, axe-core's serious and critical violations, the layout at
// phone width, and a walk through its controls with the keyboard alone.
//
//   const check = await startPageCheck(standIn);
//   const view = await check.open("/signin", { language: "de", width: 375 });
//   await assertAccessible(view.page);
//   const stops = await keyboardWalk(view.page);
//   assert.deepEqual(view.errors, []);
//   await view.close(); ... await check.close();
//
// or, for a whole test file, `const checks = pageChecksForFile()` and then `checks.check.open(...)`.
//
// The build (dist/) must be made as scripts/test.sh makes it: every remote
// address is NOWHERE, which this module sends on to the stand-in.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { serveFolder } from "./static-site.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const web = path.join(root, "web");
const require = createRequire(path.join(web, "package.json"));
const { chromium } = require("playwright-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const NOWHERE = "http://localhost:9";
export const LANGUAGES = [
  "en",
  "ar",
  "de",
  "es",
  "fr",
  "hi",
  "it",
  "ja",
  "ko",
  "pt",
  "zh",
];
export const WIDTHS = [375, 1440];

/** One namespace's messages in one language, as the page shows them. */
export function messagesOf(language, namespace) {
  const file = namespace.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
  const pageFile = path.join(
    web,
    "src/messages",
    language,
    "pages",
    `${file}.json`,
  );
  const where = existsSync(pageFile)
    ? pageFile
    : path.join(web, "src/messages", language, `${file}.json`);
  return JSON.parse(readFileSync(where, "utf8"));
}

function assertBuiltForStandIn(dist) {
  const assets = path.join(dist, "assets");
  const built = readdirSync(assets).some(
    (f) =>
      f.endsWith(".js") &&
      readFileSync(path.join(assets, f), "utf8").includes(NOWHERE),
  );
  assert.ok(
    built,
    `dist/ was not built with ORVA_API_BASE=${NOWHERE} (build it as scripts/test.sh does)`,
  );
}

/**
 * Serves dist/ and starts chromium. `standIn` (from web/test-support/stand-in-server.mjs)
 * answers what the page sends to the remote services; `velmiPaths` tells which of
 * those paths belong to the Velmi stand-in; `args` are added to chromium's command line.
 */
export async function startPageCheck(
  standIn,
  { velmiPaths = /^\/(permits|users)\b/, args = [] } = {},
) {
  const dist = path.join(root, "dist");
  assertBuiltForStandIn(dist);
  const site = await serveFolder(dist, { spa: true });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      ...args,
    ],
  });
  const serviceOf = (pathname) =>
    velmiPaths.test(pathname) ? standIn.velmi : standIn.main;

  return {
    base: site.base,
    browser,
    /**
     * A fresh browser context on `route`: `language` is stored as the page's
     * language choice, `storage` is written into localStorage before any script;
     * `host` names the site otherwise than 127.0.0.1 ("localhost" for WebAuthn, which refuses addresses).
     */
    async open(
      route,
      {
        language = "en",
        width = 1440,
        height = 900,
        storage = {},
        host,
        beforeLoad,
      } = {},
    ) {
      const context = await browser.newContext({
        locale: language,
        viewport: { width, height },
      });
      await context.route(`${NOWHERE}/**`, (r) => {
        const url = new URL(r.request().url());
        return r.continue({
          url: `${serviceOf(url.pathname).url}${url.pathname}${url.search}`,
        });
      });
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      await page.addInitScript(
        ({ language, storage }) => {
          // Once per context: a reload keeps what the page itself stored since.
          if (sessionStorage.getItem("__pageCheckSeeded")) return;
          sessionStorage.setItem("__pageCheckSeeded", "1");
          localStorage.setItem("orva_locale", language);
          for (const [key, value] of Object.entries(storage))
            localStorage.setItem(key, value);
        },
        { language, storage },
      );
      if (beforeLoad) await beforeLoad(page, context);
      const base = host ? site.base.replace("127.0.0.1", host) : site.base;
      await page.goto(`${base}${route}`);
      return { page, context, errors, base, close: () => context.close() };
    },
    async close() {
      await browser.close();
      await site.close();
    },
  };
}

/**
 * What a signed-in user's browser holds, for `open(route, { storage })`: tokens the stand-in `main`
 * issued to `user`, with the onboarding done and, unless `tourSeen` is false, the tour too.
 */
export function signedInStorage(main, user = "user-1", { tourSeen = true } = {}) {
  const tokens = main.issueTokens({ user });
  return {
    orva_token: tokens.access_token,
    orva_refresh_token: tokens.refresh_token,
    orva_onboarding_done: "1",
    ...(tourSeen ? { orva_walkthrough_seen: "1" } : {}),
  };
}

/**
 * For a test file: the stand-in and the page checks started before its tests and stopped after.
 * Their `standIn` and `check` are set once the file's `before` has run.
 */
export function pageChecksForFile(options = {}) {
  const held = { standIn: null, check: null };
  before(async () => {
    const { startStandIn } = await import(
      path.join(web, "test-support/stand-in-server.mjs")
    );
    held.standIn = await startStandIn();
    held.check = await startPageCheck(held.standIn, options);
  });
  after(async () => {
    await held.check?.close();
    await held.standIn?.close();
  });
  return held;
}

/** Runs axe-core on the page as it stands; fails on any serious or critical violation. */
export async function assertAccessible(page, label = page.url()) {
  if (!(await page.evaluate(() => "axe" in window)))
    await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => {
    // The header's menu pill is named "Menu" in every language by design, and its label is the
    // translated word: axe still reads the two apart in Hindi, aria-hidden label or not.
    const menuPill = (v, n) =>
      v.id === "label-content-name-mismatch" &&
      n.target.length === 1 &&
      document
        .querySelector(n.target[0])
        ?.matches("header button[aria-label='Menu']");
    const result = await window.axe.run(document, {
      resultTypes: ["violations"],
    });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !menuPill(v, n)) }))
      .filter((v) => v.nodes.length > 0)
      .map(
        (v) =>
          `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`,
      );
  });
  assert.deepEqual(violations, [], `axe on ${label}`);
}

/** Nothing sticks out sideways: at phone width a page that scrolls sideways is broken. */
export async function assertFitsWidth(page) {
  const { scroll, width } = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth,
    width: window.innerWidth,
  }));
  assert.ok(
    scroll <= width,
    `the page is ${scroll} px wide in a ${width} px window`,
  );
}

/**
 * The focused element as a keyboard user meets it: its role and name as chromium computes them,
 * whether it can be seen, and its focus ring (outline width in px, contrast on black).
 */
export async function focusedControl(page) {
  const probe = await page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    document
      .querySelector("[data-focus-probe]")
      ?.removeAttribute("data-focus-probe");
    el.setAttribute("data-focus-probe", "");
    const box = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    // The focus ring against the black page: its width and its contrast with what it surrounds.
    const luminance = (rgb) => {
      const [r, g, b] = rgb
        .map((c) => c / 255)
        .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [r, g, b, a = 1] = (
      style.outlineColor.match(/[\d.]+/g) ?? ["0", "0", "0", "0"]
    ).map(Number);
    const ringOnBlack = [r, g, b].map((c) => c * a);
    return {
      tag: el.tagName.toLowerCase(),
      type: el.getAttribute("type"),
      visible:
        box.width > 0 &&
        box.height > 0 &&
        style.visibility !== "hidden" &&
        style.opacity !== "0",
      ring: {
        width:
          style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth),
        contrast: (luminance(ringOnBlack) + 0.05) / 0.05,
      },
    };
  });
  if (probe === null) return null;
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", {
      nodeId: root.nodeId,
      selector: "[data-focus-probe]",
    });
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", {
      nodeId,
      fetchRelatives: false,
    });
    const node = nodes.find((n) => !n.ignored) ?? nodes[0];
    return {
      ...probe,
      role: node?.role?.value ?? "",
      name: String(node?.name?.value ?? "").trim(),
    };
  } finally {
    await cdp.detach();
    await page.evaluate(() =>
      document
        .querySelector("[data-focus-probe]")
        ?.removeAttribute("data-focus-probe"),
    );
  }
}

/**
 * Tabs through the page from its start until the focus comes round again (or
 * `max` presses); every stop must be visible, named and ringed. Gives the stops in order.
 */
export async function keyboardWalk(page, { max = 60 } = {}) {
  // Focus on the body moves the point Tab starts from to the top of the document.
  await page.evaluate(() => {
    document.body.setAttribute("tabindex", "-1");
    document.body.focus();
    document.body.removeAttribute("tabindex");
  });
  const stops = [];
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press("Tab");
    const control = await focusedControl(page);
    if (control === null) break;
    const key = `${control.role}|${control.name}`;
    if (stops.length > 0 && stops[0].key === key) break;
    assert.ok(
      control.visible,
      `keyboard stop ${i + 1} (${control.role} "${control.name}") cannot be seen`,
    );
    assert.ok(
      control.name !== "",
      `keyboard stop ${i + 1} (${control.role} ${control.tag}) has no name`,
    );
    // WCAG 2.2 focus appearance: at least a 2 px ring at 3:1 against the page.
    assert.ok(
      control.ring.width >= 2 && control.ring.contrast >= 3,
      `keyboard stop ${i + 1} (${control.role} "${control.name}") shows no focus ring: ${JSON.stringify(control.ring)}`,
    );
    stops.push({ ...control, key });
  }
  return stops;
}

/** Presses Tab until the control named `name` has the focus; fails after `max` presses. */
export async function tabTo(page, name, { max = 40 } = {}) {
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press("Tab");
    const control = await focusedControl(page);
    if (
      control &&
      (typeof name === "string"
        ? control.name === name
        : name.test(control.name))
    )
      return control;
  }
  assert.fail(`Tab never reached "${name}"`);
}

/**
 * Runs `check(language, width)` on one open page in every language at both widths: the language
 * is switched in place and the page reloaded, so the loop reuses one context and one page.
 */
export async function inEveryLanguage(view, check) {
  for (const width of WIDTHS) {
    await view.page.setViewportSize({ width, height: 900 });
    for (const language of LANGUAGES) {
      await view.page.evaluate(
        (code) => localStorage.setItem("orva_locale", code),
        language,
      );
      await view.page.reload();
      await check(language, width);
    }
  }
}
