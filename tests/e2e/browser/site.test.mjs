// The same web build as the public site, in a real browser (Debian's chromium).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serveFolder } from "../support/static-site.mjs";
import { LANGUAGES } from "../support/page-check.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const dist = path.join(root, "dist");
const { chromium } = createRequire(path.join(root, "web/package.json"))(
  "playwright-core",
);

let site, browser, base;

before(async () => {
  site = await serveFolder(dist, { spa: true });
  base = site.base;
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args,
  });
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// A page that records the asset paths it requests and its uncaught errors.
async function openPage({ locale = "en-US", stored } = {}) {
  const context = await browser.newContext({ locale });
  const page = await context.newPage();
  const requested = [];
  const errors = [];
  page.on("request", (r) => requested.push(new URL(r.url()).pathname));
  page.on("pageerror", (e) => errors.push(String(e)));
  // What the document looks like when the root first receives content.
  await page.addInitScript((storedLocale) => {
    if (storedLocale) localStorage.setItem("orva_locale", storedLocale);
    new MutationObserver((_, observer) => {
      const rootEl = document.getElementById("root");
      if (!rootEl || rootEl.childElementCount === 0) return;
      observer.disconnect();
      window.__firstPaint = {
        dir: document.documentElement.dir,
        lang: document.documentElement.lang,
        chunks: performance
          .getEntriesByType("resource")
          .map((e) => new URL(e.name).pathname),
      };
    }).observe(document, { childList: true, subtree: true });
  }, stored ?? null);
  return { page, requested, errors, close: () => context.close() };
}

const SHELL_MODULES =
  /\/assets\/(core|event|opener|deep-link|updater|dialog|fs|sql)-/;
const LANGUAGE_CHUNKS = /\/assets\/messages-[a-z]+-/;

test("the home page renders in English with no shell client and no other language", async () => {
  const { page, requested, errors, close } = await openPage();
  await page.goto(`${base}/`);
  await page.waitForSelector("#root h1");
  assert.match(
    await page.textContent("#root h1"),
    /^(The one thing|The intelligence)/,
  );
  await page.waitForFunction(
    () => document.title === "Orva — Your AI Companion",
  );
  assert.equal(await page.evaluate(() => "__SHELL__" in window), false);
  assert.deepEqual(
    requested.filter((p) => SHELL_MODULES.test(p) || LANGUAGE_CHUNKS.test(p)),
    [],
  );
  assert.deepEqual(
    await page.evaluate(() => [
      document.documentElement.lang,
      document.documentElement.dir,
    ]),
    ["en", "ltr"],
  );
  // A right-click shows no context menu.
  assert.equal(
    await page.evaluate(() => {
      const e = new MouseEvent("contextmenu", {
        bubbles: true,
        cancelable: true,
        button: 2,
      });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    }),
    true,
  );
  assert.deepEqual(errors, []);
  await close();
});

test("pages load on first visit and an unknown path shows the not-found page", async () => {
  const { page, requested, errors, close } = await openPage();
  await page.goto(`${base}/faq`);
  await page.getByText("Frequently asked questions").waitFor();
  assert.equal(
    requested.filter((p) => /\/assets\/faq-page-/.test(p)).length,
    1,
  );
  await page.goto(`${base}/no/such/page`);
  await page.getByText("This page doesn’t exist").waitFor();
  assert.deepEqual(
    requested.filter((p) => SHELL_MODULES.test(p)),
    [],
  );
  assert.deepEqual(errors, []);
  await close();
});

const appError = (language) =>
  JSON.parse(
    readFileSync(
      path.join(root, `web/src/messages/${language}/app-error.json`),
      "utf8",
    ),
  );

test("a stored Arabic is right-to-left with its table at the first paint; a page that fails to arrive says so in Arabic and comes with Try again", async () => {
  const arabic = appError("ar");
  const { page, requested, close } = await openPage({ stored: "ar" });
  await page.route(/\/assets\/faq-page-/, (route) => route.abort());
  await page.goto(`${base}/faq`);
  await page.getByText(arabic.loadFailedBody).waitFor();
  assert.ok(await page.getByText(arabic.title).isVisible());
  const first = await page.evaluate(() => window.__firstPaint);
  assert.equal(first.dir, "rtl");
  assert.equal(first.lang, "ar");
  assert.ok(
    first.chunks.some((p) => /\/assets\/messages-ar-/.test(p)),
    "the Arabic chunk arrives before the first render",
  );
  assert.deepEqual(
    requested
      .filter((p) => LANGUAGE_CHUNKS.test(p))
      .map((p) => /^\/assets\/messages-[a-z]+(-pages)?/.exec(p)[0])
      .sort(),
    ["/assets/messages-ar", "/assets/messages-ar-pages"],
  );
  // Once the network is back, Try again brings the page.
  await page.unroute(/\/assets\/faq-page-/);
  await page.getByRole("button", { name: arabic.tryAgain }).click();
  await page.waitForFunction(
    () => document.querySelectorAll("#root h2").length === 5,
  );
  assert.equal(await page.getByText(arabic.loadFailedBody).count(), 0);
  await close();
});

test("a page whose language's page texts fail to arrive shows in English instead of bare keys", async () => {
  const english = JSON.parse(
    readFileSync(path.join(root, "web/src/messages/en/pages/faq.json"), "utf8"),
  );
  const { page, requested, errors, close } = await openPage({ stored: "de" });
  await page.route(/\/assets\/messages-de-pages-/, (route) => route.abort());
  await page.goto(`${base}/faq`);
  await page
    .getByRole("heading", { level: 1, name: english.heading })
    .waitFor();
  assert.ok(
    requested.some((p) => /\/assets\/messages-en-pages-/.test(p)),
    "English page texts fetched in their place",
  );
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  assert.deepEqual(errors, []);
  await close();
});

test("a page that fails to arrive is told in each of the eleven languages", async () => {
  for (const language of LANGUAGES) {
    const texts = appError(language);
    const { page, close } = await openPage({ stored: language });
    await page.route(/\/assets\/download-page-/, (route) => route.abort());
    await page.goto(`${base}/download`);
    await page.getByText(texts.loadFailedBody).waitFor();
    assert.ok(
      await page.getByRole("button", { name: texts.tryAgain }).isVisible(),
      language,
    );
    await close();
  }
});

test("a decorative or hidden part that fails to arrive is left out: the home page without its body, a page without the Talk screen", async () => {
  const { page, errors, close } = await openPage();
  const logged = [];
  page.on("console", (m) => m.type() === "error" && logged.push(m.text()));
  await page.route(/\/assets\/(particle-orb|talk-screen)-/, (route) =>
    route.abort(),
  );
  await page.goto(`${base}/`);
  await page
    .getByRole("link", { name: /^(Talk to Orva|Try it free)$/ })
    .first()
    .waitFor();
  await page.goto(`${base}/faq`);
  await page.getByText("Frequently asked questions").waitFor();
  await page.waitForFunction(
    () => document.querySelectorAll("canvas").length === 0,
  );
  assert.equal(await page.getByText(appError("en").title).count(), 0);
  assert.ok(
    logged.some((m) => m.startsWith("[chunk] particle body failed to load")),
    logged.join("\n"),
  );
  assert.ok(
    logged.some((m) => m.startsWith("[chunk] talk screen failed to load")),
    logged.join("\n"),
  );
  // "/talk" is the Talk screen's own page: there it is the error screen, and Try again brings it.
  await page.getByRole("link", { name: "Talk to Orva" }).click();
  await page.getByText(appError("en").loadFailedBody).waitFor();
  await page.unroute(/\/assets\/(particle-orb|talk-screen)-/);
  await page.getByRole("button", { name: "Try again" }).click();
  await page.locator("main[data-screen=talk] [data-control=help]").waitFor();
  assert.deepEqual(errors, []);
  await close();
});

const TALK_CHUNKS =
  /\/assets\/(talk-screen|turn-wiring|local-store|startup|voice-detector)-/;

test("a public page loads whole before the Talk screen, which follows once the browser is idle", async () => {
  const { page, requested, close } = await openPage();
  let atLoad = null;
  page.on("load", () => (atLoad = [...requested]));
  await page.goto(`${base}/`);
  assert.deepEqual(
    atLoad.filter((p) => TALK_CHUNKS.test(p)),
    [],
    "nothing of the Talk screen before the load event",
  );
  await page.waitForRequest((r) => /\/assets\/talk-screen-/.test(r.url()));
  await close();
});

test("with the browser never idle, the Talk screen comes at once on /talk, and on a press of the voice pill", async () => {
  for (const way of ["the link", "the pill"]) {
    const { page, requested, close } = await openPage();
    await page.addInitScript(() => {
      window.requestIdleCallback = () => 1;
      window.cancelIdleCallback = () => {};
    });
    await page.goto(`${base}/faq`);
    await page.getByText("Frequently asked questions").waitFor();
    await page.waitForLoadState("networkidle");
    assert.deepEqual(
      requested.filter((p) => TALK_CHUNKS.test(p)),
      [],
      way,
    );
    const asked = page.waitForRequest((r) =>
      /\/assets\/talk-screen-/.test(r.url()),
    );
    if (way === "the link") {
      await page.getByRole("link", { name: "Talk to Orva" }).click();
      await page
        .locator("main[data-screen=talk] [data-control=help]")
        .waitFor();
    } else {
      await page
        .locator("header")
        .getByRole("button", { name: "Tap to continue" })
        .click();
    }
    await asked;
    await close();
  }
  // Straight to "/talk": fetched with the first render, before the load event.
  const { page, requested, close } = await openPage();
  let atLoad = null;
  page.on("load", () => (atLoad = [...requested]));
  await page.goto(`${base}/talk`);
  assert.ok(
    atLoad.some((p) => /\/assets\/talk-screen-/.test(p)),
    atLoad.join(" "),
  );
  await close();
});

test("the page is black before its style sheet arrives", async () => {
  const { page, close } = await openPage();
  await page.route(/\.css$/, (route) => route.abort());
  await page.goto(`${base}/`);
  await page.waitForSelector("#root h1");
  const colours = await page.evaluate(() =>
    ["html", "body", "#root"].map(
      (s) => getComputedStyle(document.querySelector(s)).backgroundColor,
    ),
  );
  assert.deepEqual(colours, ["rgb(0, 0, 0)", "rgb(0, 0, 0)", "rgb(0, 0, 0)"]);
  await close();
});

// Texts that only the shell's client modules (web/src/lib/shell) carry. Bundled
// into a script the site loads, they would reach every browser whether or not
// a file of that name is requested.
const SHELL_CLIENT_MARKERS = [
  "__CHANNEL__:",
  "plugin:resources|close",
  "plugin:event|listen",
  "plugin:opener|open_url",
  "plugin:deep-link|get_current",
  "plugin:updater|check",
  "plugin:dialog|open",
  "plugin:fs|read_text_file",
  "plugin:sql|load",
];

async function scriptsOf(paths) {
  const scripts = [];
  for (const p of new Set(paths)) {
    if (p.endsWith(".js"))
      scripts.push({
        path: p,
        text: await readFile(path.join(dist, p), "utf8"),
      });
  }
  return scripts;
}

test("no script the site loads carries the shell's client code", async () => {
  const page = await browser.newPage();
  const requested = [];
  page.on("request", (r) => requested.push(new URL(r.url()).pathname));
  for (const route of ["/", "/account"]) {
    await page.goto(`${base}${route}`);
    await page.waitForLoadState("networkidle");
  }
  await page.close();

  const loaded = await scriptsOf(requested);
  assert.ok(loaded.length > 0, "the site loaded no script");
  const bundled = loaded.flatMap((s) =>
    SHELL_CLIENT_MARKERS.filter((m) => s.text.includes(m)).map(
      (m) => `${s.path}: ${m}`,
    ),
  );
  assert.deepEqual(
    bundled,
    [],
    "shell client code bundled into a script the site loads",
  );

  // The markers must still be what the clients carry: where the site holds the
  // bridge, the clients it loads are chunks of their own, holding markers.
  if (loaded.some((s) => s.text.includes("__SHELL__"))) {
    const all = await scriptsOf(
      (await readdir(path.join(dist, "assets"))).map((f) => `/assets/${f}`),
    );
    const marked = all.filter((s) =>
      SHELL_CLIENT_MARKERS.some((m) => s.text.includes(m)),
    );
    assert.ok(
      marked.length > 0,
      "no chunk holds a shell client marker: update SHELL_CLIENT_MARKERS",
    );
  }
});

// The public pages, each with the title and canonical address it names.
const PUBLIC_PAGES = [
  ["/", "Orva — Your AI Companion", "/"],
  ["/features/memory", "Memory — Orva", "/features/memory"],
  ["/features/tools", "Tools — Orva", "/features/tools"],
  ["/faq", "FAQ — Orva", "/faq"],
  ["/download", "Download | Orva", "/download"],
  ["/support", "Support — Orva", null],
  ["/legal/privacy", "Privacy Policy | Orva", "/legal/privacy"],
  ["/legal/terms", "Terms of Service | Orva", "/legal/terms"],
  ["/no/such/page", "Not found · Orva", null],
];

// The head as crawlers and link previews read it: one tag of each kind, and absolute addresses.
async function assertOneHeadSet(page, where) {
  const tags = await page.evaluate(() =>
    [...document.head.children].flatMap((el) => {
      const key =
        el.tagName === "TITLE"
          ? "title"
          : el.tagName === "META"
            ? (el.getAttribute("name") ?? el.getAttribute("property"))
            : el.tagName === "LINK" && el.rel === "canonical"
              ? "canonical"
              : null;
      return key
        ? [
            [
              key,
              el.getAttribute("content") ??
                el.getAttribute("href") ??
                el.textContent,
            ],
          ]
        : [];
    }),
  );
  const keys = tags.map(([key]) => key);
  assert.deepEqual(
    keys.filter((k, i) => keys.indexOf(k) !== i),
    [],
    `${where}: tags twice in ${JSON.stringify(tags)}`,
  );
  for (const key of [
    "title",
    "description",
    "og:title",
    "og:description",
    "og:image",
  ]) {
    assert.ok(keys.includes(key), `${where} has a ${key}`);
  }
  const addresses = tags.filter(([key]) =>
    ["canonical", "og:image", "og:url", "twitter:image"].includes(key),
  );
  for (const [key, value] of addresses)
    assert.match(value, /^https:\/\//, `${where}: ${key} is absolute`);
}

test("moving between pages inside the app keeps one set of head tags", async () => {
  const { page, close } = await openPage();
  await page.setViewportSize({ width: 1440, height: 800 });
  await page.goto(`${base}/`);
  await page.waitForFunction(
    () => document.title === "Orva — Your AI Companion",
  );
  const header = page.locator("header");
  for (const [link, title] of [
    ["Memory", "Memory — Orva"],
    ["Tools", "Tools — Orva"],
  ]) {
    await header.getByRole("link", { name: link, exact: true }).click();
    await page.waitForFunction((t) => document.title === t, title);
    await assertOneHeadSet(page, title);
  }
  await page.goBack();
  await page.goBack();
  await page.waitForFunction(
    () => document.title === "Orva — Your AI Companion",
  );
  await assertOneHeadSet(page, "home again");
  await page.evaluate(() => history.pushState(null, "", "/support"));
  await page.evaluate(() => dispatchEvent(new PopStateEvent("popstate")));
  await page.waitForFunction(() => document.title === "Support — Orva");
  await assertOneHeadSet(page, "support after home");
  // The page named no description of its own: the site's default is back, the home page's gone.
  assert.equal(
    await page.evaluate(() =>
      document
        .querySelector('meta[name="twitter:description"]')
        .getAttribute("content"),
    ),
    "An always-listening AI companion that sees and understands your world.",
  );
  await close();
});

test("every public page renders signed out and asks for nothing but the site's own files", async () => {
  const context = await browser.newContext();
  const foreign = [];
  let current = "";
  // Nothing leaves the machine: a request elsewhere is noted and refused.
  await context.route(
    (url) => url.origin !== base,
    (route) => {
      foreign.push({
        page: current,
        method: route.request().method(),
        url: route.request().url(),
      });
      return route.abort();
    },
  );
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  for (const [route, title, canonical] of PUBLIC_PAGES) {
    current = route;
    await page.goto(`${base}${route}`);
    await page.waitForFunction((t) => document.title === t, title);
    await page.waitForLoadState("networkidle");
    assert.ok(
      await page.locator("#root h1").isVisible(),
      `${route} shows its heading`,
    );
    const named = await page.evaluate(
      () =>
        document.querySelector('link[rel="canonical"]')?.getAttribute("href") ??
        null,
    );
    assert.equal(
      named,
      canonical && `https://orva.app${canonical}`,
      `${route} canonical`,
    );
    await assertOneHeadSet(page, route);
    assert.equal(await page.evaluate(() => "__SHELL__" in window), false);
  }
  // The home page's hero impression is the one call a signed-out visit makes.
  assert.deepEqual(
    foreign.map((f) => [
      f.page,
      f.method,
      new URL(f.url).pathname.endsWith("/events"),
    ]),
    [["/", "POST", true]],
  );
  assert.deepEqual(
    errors.filter((e) => !/Failed to fetch/.test(e)),
    [],
  );
  await context.close();
});

test("the questions' structured data is what the page shows, in the stored language", async () => {
  const { page, close } = await openPage({ stored: "de" });
  await page.goto(`${base}/faq`);
  await page.getByText("Häufig gestellte Fragen").waitFor();
  const { shown, data } = await page.evaluate(() => ({
    shown: [...document.querySelectorAll("#root h2")].map((h) => [
      h.textContent,
      h.nextElementSibling.textContent,
    ]),
    data: [
      ...document.head.querySelectorAll('script[type="application/ld+json"]'),
    ].map((s) => JSON.parse(s.textContent)),
  }));
  assert.equal(shown.length, 5);
  assert.equal(data.length, 1);
  assert.deepEqual(
    data[0].mainEntity.map((q) => [q.name, q.acceptedAnswer.text]),
    shown,
  );
  await close();
});

test("the hero shows its texts and call to action where the browser has no WebGL", async () => {
  const { page, errors, close } = await openPage();
  await page.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
    };
  });
  await page.goto(`${base}/`);
  await page.waitForSelector("#root h1");
  assert.ok(await page.locator("#root h1").isVisible());
  assert.ok(
    await page
      .getByRole("link", { name: /^(Talk to Orva|Try it free)$/ })
      .isVisible(),
  );
  assert.deepEqual(
    errors.filter((e) => !/Failed to fetch/.test(e)),
    [],
  );
  await close();
});
