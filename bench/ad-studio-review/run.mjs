// The ad studio's review page with 1,000 variants in headless Chromium against the stand-in:
// the time from opening the Review tab, with the studio's data arrived and the rest of the app
// done starting, to the first page of 50 cards on screen, and from choosing a filter to its first
// page on screen. Each is set beside a reference run in the same
// page: the same 50 cards (video, tags, copy, buttons) built with plain DOM calls from the same
// data, which is what drawing them costs without the app. Goal: under 100 ms each.
//   node bench/ad-studio-review/run.mjs    (reads dist/, which bench/run.sh builds)
import { createRequire } from "node:module";
import path from "node:path";
import { fmt, root, stats, writeResult } from "../reference/driver.mjs";
import { serveFolder } from "../../tests/e2e/support/static-site.mjs";

const RUNS = Number(process.env.RUNS ?? 7);
const VARIANTS = 1000;
const { chromium } = createRequire(path.join(root, "web/package.json"))(
  "playwright-core",
);
const { startStandIn, makeVariant } = await import(
  path.join(root, "web/test-support/stand-in-server.mjs")
);

const standIn = await startStandIn();
const site = await serveFolder(path.join(root, "dist"), { spa: true });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
// The build's service address: the release one (bench/run.sh) or the tests' closed port.
const SERVICE_ORIGINS = new Set(["https://api.orva.app", "http://localhost:9"]);

function seed() {
  const studio = standIn.main.studio;
  studio.variants = Array.from({ length: VARIANTS }, (_, i) =>
    makeVariant(i + 1, {
      mp4: { vertical: `${standIn.main.url}/media/${i + 1}.mp4` },
    }),
  );
  studio.approvals = Object.fromEntries(
    studio.variants
      .filter((_, i) => i % 3 === 0)
      .map((v) => [v.id, "approved"]),
  );
  const tokens = standIn.main.issueTokens({ user: "admin-1", admin: true });
  return {
    orva_token: tokens.access_token,
    orva_refresh_token: tokens.refresh_token,
    orva_onboarding_done: "1",
    orva_walkthrough_seen: "1",
    orva_locale: "en",
  };
}

/** Resolves with the time from now until `done()` holds after a DOM change, and one frame more. */
function timeUntil(done, act) {
  return new Promise((resolve) => {
    const start = performance.now();
    new MutationObserver((_, observer) => {
      if (!done()) return;
      observer.disconnect();
      requestAnimationFrame(() => resolve(performance.now() - start));
    }).observe(document.body, { childList: true, subtree: true });
    act();
  });
}

// The build's service address goes on to the stand-in.
async function newContext() {
  const context = await browser.newContext({
    viewport: { width: 1440, height: 900 },
  });
  await context.route(
    (url) => SERVICE_ORIGINS.has(url.origin),
    (r) => {
      const url = new URL(r.request().url());
      return r.continue({
        url: `${standIn.main.url}${url.pathname}${url.search}`,
      });
    },
  );
  return context;
}

async function appRun(storage) {
  const context = await newContext();
  const page = await context.newPage();
  await page.addInitScript((values) => {
    for (const [k, v] of Object.entries(values)) localStorage.setItem(k, v);
  }, storage);
  await page.goto(`${site.base}/admin/ads`);
  await page
    .getByRole("link", { name: /^Review/ })
    .waitFor({ timeout: 60_000 });
  await page.waitForLoadState("networkidle");
  const firstPage = await page.evaluate(
    ([source]) => {
      const timeUntil = new Function(`return (${source})`)();
      return timeUntil(
        () => document.querySelectorAll("[data-variant]").length >= 50,
        () => document.querySelector("a[href='/admin/ads/review']").click(),
      );
    },
    [timeUntil.toString()],
  );
  // A filter: the first emotion, whose first page replaces the one shown.
  const filter = await page.evaluate(
    ([source]) => {
      const timeUntil = new Function(`return (${source})`)();
      const shown = () =>
        document.querySelector("[data-variant]")?.getAttribute("data-variant");
      const before = shown();
      const select = document.querySelector(
        "select[aria-label='All emotions']",
      );
      return timeUntil(
        () => shown() !== before,
        () => {
          select.value = select.options[1].value;
          select.dispatchEvent(new Event("change", { bubbles: true }));
        },
      );
    },
    [timeUntil.toString()],
  );
  const reference = await referenceRun(page, storage);
  await context.close();
  return { app: { firstPage, filter }, reference };
}

// The reference, in the same document once the app's runs are done: the same data fetched as the
// page fetches it, 50 cards built by hand in a grid of their own, then the cards of one emotion.
async function referenceRun(page, storage) {
  return page.evaluate(
    async ({ url, token }) => {
      const grid = document.createElement("div");
      grid.style.cssText =
        "display:grid;grid-template-columns:repeat(auto-fill,minmax(220px,1fr));gap:16px";
      document.body.append(grid);
      const card = (v) => {
        const article = document.createElement("article");
        article.dataset.variant = v.id;
        const video = document.createElement("video");
        video.src = `${v.mp4.vertical}#t=2`;
        video.controls = true;
        video.loop = true;
        video.preload = "metadata";
        video.style.height = "350px";
        const tags = document.createElement("div");
        for (const text of [v.hookType, v.emotion, v.animation, "✕ delete"]) {
          const span = document.createElement("span");
          span.textContent = text;
          tags.append(span);
        }
        const title = document.createElement("h2");
        title.textContent = v.title;
        const script = document.createElement("p");
        script.textContent = v.script;
        const buttons = ["Approve", "Reject", "Publish"].map((label) => {
          const b = document.createElement("button");
          b.textContent = label;
          return b;
        });
        article.append(video, tags, title, script, ...buttons);
        return article;
      };
      const frame = () =>
        new Promise((r) => requestAnimationFrame(() => r(performance.now())));
      const headers = { authorization: `Bearer ${token}` };
      const variants = (
        await (await fetch(`${url}/ad-studio/variants`, { headers })).json()
      ).variants;
      const start = performance.now();
      grid.append(...variants.slice(0, 50).map(card));
      const firstPage = (await frame()) - start;
      const filterStart = performance.now();
      const emotion = [...new Set(variants.map((v) => v.emotion))].sort()[0];
      grid.replaceChildren(
        ...variants
          .filter((v) => v.emotion === emotion)
          .slice(0, 50)
          .map(card),
      );
      const filter = (await frame()) - filterStart;
      return { firstPage, filter };
    },
    { url: standIn.main.url, token: storage.orva_token },
  );
}

const runs = { app: [], reference: [] };
// Each run measures both in one document, so that a busy moment of the machine weighs on both.
for (let i = 0; i < RUNS; i++) {
  standIn.reset();
  const storage = seed();
  const { app, reference } = await appRun(storage);
  runs.app.push(app);
  runs.reference.push(reference);
}
await browser.close();
await site.close();
await standIn.close();

const pick = (list, key) => stats(list.map((r) => r[key]));
const app = {
  firstPage: pick(runs.app, "firstPage"),
  filter: pick(runs.app, "filter"),
};
const ref = {
  firstPage: pick(runs.reference, "firstPage"),
  filter: pick(runs.reference, "filter"),
};
const result = {
  benchmark: "ad-studio-review",
  runs: RUNS,
  variants: VARIANTS,
  first_page_ms: app.firstPage,
  filter_ms: app.filter,
  reference_first_page_ms: ref.firstPage,
  reference_filter_ms: ref.filter,
  first_page_ratio: app.firstPage.median / ref.firstPage.median,
  filter_ratio: app.filter.median / ref.filter.median,
};
const file = writeResult("ad-studio-review", result);
console.log(
  `review page with ${VARIANTS} variants, median of ${RUNS} (goal: under 100 ms each):`,
);
console.log(
  `  first page of 50 cards after the data: ${fmt(app.firstPage.median)} ms, plain DOM ${fmt(ref.firstPage.median)} ms, ratio ${fmt(result.first_page_ratio, 2)}`,
);
console.log(
  `  a filter to its first page:            ${fmt(app.filter.median)} ms, plain DOM ${fmt(ref.filter.median)} ms, ratio ${fmt(result.filter_ratio, 2)}`,
);
console.log(`results: ${path.relative(root, file)}`);
