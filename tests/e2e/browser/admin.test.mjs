// The administration console of the web build in Debian's chromium against the stand-in: every
// page signed in as an admin, in every language at phone and desktop width, with axe-core and the
// keyboard; the figures the console derives (trends, durations, the A/B leaders); shape drawings
// shown only as images; the access check's error view and its retry; and every page refused for a
// plain user and for nobody signed in.
import { test, afterEach, beforeEach } from "node:test";
import assert from "node:assert/strict";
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
} from "../support/page-check.mjs";
import { until } from "../support/desktop.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const { adminFixture } = await import(
  path.join(root, "web/test-support/stand-in/admin.mjs")
);

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

// Every view is closed when its test ends, failed or not: a console page left open reloads itself
// and would ask the stand-in in the middle of the next test.
const views = [];
afterEach(async () => {
  for (const view of views.splice(0)) await view.close();
});
async function opened(route, options) {
  const view = await checks.check.open(route, options);
  views.push(view);
  return view;
}

function storageOf({ admin }) {
  const tokens = checks.standIn.main.issueTokens({
    user: admin ? "admin-1" : "user-1",
    admin,
  });
  return {
    orva_token: tokens.access_token,
    orva_refresh_token: tokens.refresh_token,
    orva_onboarding_done: "1",
    orva_walkthrough_seen: "1",
  };
}

const fill = (text, values) =>
  text.replace(/\{(\w+)\}/g, (_, name) => String(values[name]));

// Per page: where it is, its menu key, and what it must show in `language` (texts of `m`, numbers grouped by `n`).
const PAGES = [
  {
    path: "/admin",
    key: "overview",
    expect: (m, n) => [
      m.overview.keyMetrics,
      n(12840),
      // 2,150 active users against 1,720 the week before; 6,000 sessions against 7,500.
      "+25%",
      fill(m.shared.trendDown, { abs: 20 }),
      // 30,000 messages over 6,000 sessions, the service giving no average of its own.
      "5.0",
      m.overview.conversionFunnel,
      "web search",
      m.overview.autoRefresh,
    ],
  },
  {
    path: "/admin/sessions",
    key: "sessions",
    refresh: true,
    expect: (m) => [
      "s-1e2d3c",
      "1h 5m",
      "45s",
      m.shared.stateChatted,
      m.shared.stateVisited,
    ],
  },
  {
    path: "/admin/users",
    key: "users",
    refresh: true,
    expect: (_, n) => ["u-7f3a9c", "ada@example.org", "never", "-", n(1204)],
  },
  {
    path: "/admin/events",
    key: "events",
    refresh: true,
    expect: () => {
      const long = JSON.stringify(adminFixture().events[1].properties);
      assert.equal(long.length, 61);
      return ["anon", `${long.slice(0, 60)}...`, '{"chars":42}', "{}"];
    },
  },
  {
    path: "/admin/ab",
    key: "ab",
    refresh: true,
    expect: () => ["hero_copy", "Variant b", "+2.2pp", "130.0%", "lib/ab"],
  },
  {
    path: "/admin/models",
    key: "models",
    expect: (m, n) => [
      m.models.byProvider,
      m.models.byModel,
      "claude-large",
      n(1200),
      "anthropic",
    ],
  },
  {
    path: "/admin/shapes",
    key: "shapes",
    refresh: true,
    expect: (m, n) => [
      m.shapes.shapeCatalog,
      fill(m.shapes.catalogBreakdown, { globals: n(2), userOnly: n(1) }),
      m.admin.shapes.userNotPromoted,
      `basic · ${fill(m.admin.shapes.pts, { count: n(1200) })} · ${fill(m.admin.shapes.req, { count: n(5) })} · builtin`,
    ],
  },
];

const messages = (language) => ({
  admin: messagesOf(language, "admin"),
  overview: messagesOf(language, "adminOverview"),
  models: messagesOf(language, "adminModels"),
  shapes: messagesOf(language, "adminShapes"),
  shared: messagesOf(language, "adminShared"),
});

// The page's text as written (innerText would give the upper-case headings as shown).
async function mainText(page) {
  return page.locator("#root").evaluate((el) => el.textContent);
}

/**
 * Shows `path` in an existing view and waits until its own read has been shown: by a full load, from
 * its menu entry as a user moves between the console's pages ("menu"), or where the view opened ("here").
 */
async function show(view, path, m, how = "load") {
  const entry = m.admin.nav[PAGES.find((p) => p.path === path).key];
  if (how === "menu")
    await view.page
      .getByRole("navigation", { name: "Admin" })
      .getByRole("link", { name: entry })
      .click();
  else if (how === "load") await view.page.goto(`${view.base}${path}`);
  await view.page.getByRole("link", { name: entry, current: "page" }).waitFor();
  await view.page
    .locator("nav[aria-label='Admin'] + div [aria-busy='false']")
    .waitFor();
}

const KEYBOARD_LANGUAGES = ["en", "ar"];

for (const width of WIDTHS) {
  test(`every console page in every language at ${width} px: its content, axe, the keyboard`, async () => {
    for (const language of LANGUAGES) {
      const m = messages(language);
      const grouped = new Intl.NumberFormat(language);
      const n = (value) => grouped.format(value);
      const view = await opened("/admin", {
        language,
        width,
        storage: storageOf({ admin: true }),
      });
      for (const { path, expect, refresh } of PAGES) {
        await show(view, path, m, path === "/admin" ? "here" : "menu");
        // A page reached from the menu replaces the one before once its own read is shown.
        const wanted = expect(m, n);
        const missing = async () => {
          const text = await mainText(view.page);
          return wanted.filter((w) => !text.includes(w));
        };
        await until(
          async () => (await missing()).length === 0,
          `${language} ${path}`,
        ).catch(() => {});
        assert.deepEqual(
          await missing(),
          [],
          `${language} ${path}: what it must show`,
        );
        const menu = await view.page
          .getByRole("navigation", { name: "Admin" })
          .getByRole("link")
          .allTextContents();
        assert.deepEqual(
          menu,
          Object.values(m.admin.nav),
          `${language}: the menu in order`,
        );
        await assertAccessible(
          view.page,
          `${path} in ${language} at ${width} px`,
        );
        await assertFitsWidth(view.page);
        // The keyboard walk reads the same controls in every language: once left to right, once right to left.
        if (KEYBOARD_LANGUAGES.includes(language)) {
          const stops = (await keyboardWalk(view.page, { max: 90 })).map(
            (s) => s.name,
          );
          const reach = [
            m.admin.nav.overview,
            m.admin.nav.ads,
            ...(refresh ? [m.admin.button.refresh] : []),
          ];
          for (const name of reach)
            assert.ok(
              stops.includes(name),
              `${language} ${width} ${path}: Tab reaches "${name}" (${stops.join(" | ")})`,
            );
        }
      }
      assert.deepEqual(view.errors, [], `${language}: page errors`);
    }
  });
}

test("A/B leaders are marked and the bar of a CTR above 100 is full", async () => {
  const m = messages("en");
  const view = await opened("/admin/ab", {
    storage: storageOf({ admin: true }),
  });
  await show(view, "/admin/ab", m);
  const rows = await view.page.locator("section li").evaluateAll((items) =>
    items.map((li) => ({
      text: li.querySelector("span")?.textContent,
      leading: li.hasAttribute("data-leading"),
      bar: li.querySelector("[style]")?.style.width,
    })),
  );
  assert.deepEqual(rows, [
    { text: "Variant a", leading: false, bar: "5%" },
    { text: "Variant bleading", leading: true, bar: "7.2%" },
    // A tie: both lead, and no margin is shown.
    { text: "Variant greenleading", leading: true, bar: "6%" },
    { text: "Variant blueleading", leading: true, bar: "6%" },
    // A single variant never leads.
    { text: "Variant only", leading: false, bar: "100%" },
  ]);
  assert.equal(await view.page.getByText(/pp$/).count(), 1);
});

test("shape drawings, a user's hostile one included, are images and never part of the page", async () => {
  const m = messages("en");
  const view = await opened("/admin/shapes", {
    storage: storageOf({ admin: true }),
  });
  await show(view, "/admin/shapes", m);
  const images = await view.page.locator("section li img").evaluateAll((imgs) =>
    imgs.map((img) => ({
      data: img.src.startsWith("data:image/svg+xml"),
      drawn: img.complete && img.naturalWidth > 0,
    })),
  );
  assert.equal(
    images.length,
    5,
    "cube's three views, torus's front and the user's star",
  );
  assert.ok(
    images.every((i) => i.data && i.drawn),
    JSON.stringify(images),
  );
  const inPage = await view.page.evaluate(() => ({
    svgInCards: document.querySelectorAll("section li svg").length,
    ran: "__svgRan" in window,
  }));
  assert.deepEqual(inPage, { svgInCards: 0, ran: false });
  // The views without a drawing are empty squares, not broken images.
  assert.equal(
    await view.page.locator("section li").nth(1).locator("img").count(),
    1,
  );
});

test("the console's empty, failed and refreshed states", async () => {
  const main = checks.standIn.main;
  const m = messages("en");
  const view = await opened("/admin/users", {
    storage: storageOf({ admin: true }),
  });
  await show(view, "/admin/users", m);

  main.admin.users = [];
  main.admin.events = [];
  main.admin.stats = {};
  main.admin.ab = { not: "a list" };
  for (const [path, wanted] of [
    ["/admin/users", "No registered users yet."],
    ["/admin/events", "No events yet. Events appear once users visit /chat."],
    ["/admin/models", m.models.noUsage],
    [
      "/admin/ab",
      "No A/B data yet. Impressions are tracked when visitors land on the page.",
    ],
  ]) {
    await show(view, path, m);
    assert.ok(
      (await mainText(view.page)).includes(wanted),
      `${path}: "${wanted}"`,
    );
  }
  // The overview of a service that counts nothing yet: zeros and "n/a", no empty sections.
  await show(view, "/admin", m);
  const overview = await mainText(view.page);
  assert.ok(overview.includes("n/a"));
  assert.ok(
    !overview.includes(m.overview.topEvents),
    "no top events section without events",
  );

  main.script("GET", "/admin/sessions", {
    status: 500,
    body: { error: "boom" },
  });
  main.script("GET", "/admin/shapes/catalog", {
    status: 200,
    body: "not json",
  });
  for (const [path, wanted] of [
    ["/admin/sessions", "Failed to load sessions."],
    ["/admin/shapes", m.shapes.failedCatalog],
  ]) {
    await show(view, path, m);
    const alert = await view.page.getByRole("alert").innerText();
    assert.ok(
      alert.includes(wanted) && alert.includes(m.shared.errorHint),
      `${path}: ${alert}`,
    );
  }

  // Refresh reloads the whole page, which asks again.
  await show(view, "/admin/shapes", m);
  const asked = main.calls("GET", "/admin/shapes/catalog").length;
  await view.page.evaluate(() => (window.__beforeRefresh = true));
  await view.page.getByRole("button", { name: m.admin.button.refresh }).click();
  await view.page.waitForFunction(() => !("__beforeRefresh" in window));
  await view.page
    .getByText(m.shapes.noShapes)
    .or(view.page.getByText(m.admin.shapes.globalCatalog))
    .waitFor();
  assert.ok(main.calls("GET", "/admin/shapes/catalog").length > asked);
  assert.deepEqual(view.errors, []);
});

test("the events page reloads itself every 10 s, asking the service again", async () => {
  const main = checks.standIn.main;
  const m = messages("en");
  const view = await opened("/admin/events", {
    storage: storageOf({ admin: true }),
  });
  await show(view, "/admin/events", m, "here");
  const before = main.calls("GET", "/admin/events").length;
  await view.page.evaluate(() => (window.__beforeReload = true));
  await until(
    () => main.calls("GET", "/admin/events").length > before,
    "the next read",
    30_000,
  );
  await show(view, "/admin/events", m, "here");
  assert.equal(
    await view.page.evaluate(() => "__beforeReload" in window),
    false,
    "a whole new page",
  );
  assert.deepEqual(view.errors, []);
});

test("server trouble on the access check: four retries, the error view, and Retry lets the admin in", async () => {
  const main = checks.standIn.main;
  const m = messages("en");
  // Five for the console's check, one for the header's own admin test.
  main.script("GET", "/admin/stats", ...Array(6).fill({ status: 503 }));
  const view = await opened("/admin/events", {
    storage: storageOf({ admin: true }),
  });
  await view.page
    .getByText("Couldn't reach the server to verify admin access.")
    .waitFor({ timeout: 30_000 });
  const checked = main
    .calls("GET", "/admin/stats")
    .map((r) => r.headers.authorization);
  assert.equal(checked.length, 6);
  assert.equal(
    main.calls("GET", "/admin/events").length,
    0,
    "no page of the console before access is granted",
  );
  await view.page.getByRole("button", { name: "Retry" }).click();
  await view.page
    .getByRole("link", { name: m.admin.nav.events, current: "page" })
    .waitFor();
  await view.page.getByText("anon").first().waitFor();
});

test("every console page is refused for a plain user and for nobody signed in", async () => {
  const main = checks.standIn.main;
  for (const [who, storage, target] of [
    ["a plain user", storageOf({ admin: false }), "/talk"],
    ["nobody", {}, "/signin"],
  ]) {
    const view = await opened("/talk", { storage });
    for (const { path } of PAGES) {
      await view.page.goto(`${view.base}${path}`);
      await view.page.waitForURL(`${view.base}${target}`);
      assert.equal(
        await view.page.getByRole("navigation", { name: "Admin" }).count(),
        0,
        `${who} ${path}`,
      );
    }
  }
  for (const path of [
    "/admin/users",
    "/admin/sessions",
    "/admin/events",
    "/admin/shapes/catalog",
    "/admin/ab",
  ]) {
    assert.equal(
      main.calls("GET", path).length,
      0,
      `no page read ${path} for a refused user`,
    );
  }
  const refused = main.calls("GET", "/admin/stats");
  assert.ok(refused.length >= PAGES.length, "each entry asked the service");
});
