// The ad studio of the web build in Debian's chromium against the stand-in, signed in as an
// administrator: each of its six pages with its real content in every language at phone and
// desktop width, axe-core and the keyboard; a brief sent to the render runner whose render the jobs
// banner follows into Review; a publish asked for and refused, then allowed; and the studio refused
// to a plain user, who never reaches the studio's service.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  WIDTHS,
  assertAccessible,
  assertFitsWidth,
  inEveryLanguage,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
} from "../support/page-check.mjs";
import { until } from "../support/desktop.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const { makeVariant } = await import(
  path.join(root, "web/test-support/stand-in-server.mjs")
);

const checks = pageChecksForFile();
beforeEach(() => checks.standIn.reset());

function session({ admin }) {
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

/** Three variants (one with a dash in its copy), two approved, one live on Facebook with an ad. */
function seedStudio() {
  const studio = checks.standIn.main.studio;
  const media = (id) => ({
    vertical: `${checks.standIn.main.url}/media/${id}.mp4`,
  });
  studio.variants = [
    makeVariant(1, { mp4: media("v-0001") }),
    makeVariant(2, { mp4: media("v-0002") }),
    makeVariant(3, { mp4: media("v-0003"), script: "Orva — always there." }),
  ];
  studio.approvals = { "v-0001": "approved", "v-0002": "approved" };
  studio.published = {
    "v-0001": {
      platforms: ["facebook"],
      postIds: [
        {
          platform: "facebook",
          id: "fb-1",
          ayrshareId: "ayr-1",
          postUrl: "https://social.example/fb/1",
        },
      ],
    },
  };
  studio.stats = {
    "v-0001": {
      organic: {
        perPlatform: [
          { platform: "facebook", views: 1500, reach: 0, likes: 4 },
        ],
      },
    },
  };
  studio.accounts = [
    {
      accountId: "act_1",
      name: "Orva Ads",
      fundingSource: { displayName: "Visa ••42" },
    },
  ];
  studio.settings = { ad_account_id: "act_1" };
  studio.boosts = [
    {
      variantId: "v-0001",
      adId: "ad-1",
      adName: "Variant 1",
      status: "ACTIVE",
      dailyBudget: 5,
    },
  ];
  studio.leaderboard = [
    {
      variantId: "v-0001",
      score: 120,
      views: 1500,
      reach: 0,
      engagementRate: 4.2,
      spend: 3,
      fetchedAt: "2026-12-27T10:00:00Z",
      perPlatform: [{ platform: "facebook", views: 1500, reach: 0, likes: 4 }],
    },
  ];
  studio.leverStats = {
    sampleSize: 4,
    levers: {
      hookType: [
        { value: "joke", lift: -130, count: 2 },
        { value: "fact", lift: 0, count: 2 },
      ],
      newLever: [{ value: "x", lift: 9, count: 1 }],
    },
  };
  studio.meta = (preset) => ({
    configured: true,
    totals: {
      installs: preset === "last_7d" ? 12 : 40,
      cpi: 1.5,
      spend: 18,
      ctr: 1.234,
      adRows: 3,
    },
    byCountry: [{ key: "US", installs: 10, cpi: 1.2, spend: 12, ctr: 1.1 }],
    byOs: [{ key: "Linux", installs: 12, spend: 18, ctr: 1.2 }],
    fetchedAt: "2026-12-27T10:00:00Z",
  });
  return studio;
}

const TABS = [
  ["Brief", "/admin/ads"],
  ["Review", "/admin/ads/review"],
  ["Publish", "/admin/ads/publish"],
  ["Ads", "/admin/ads/ads"],
  ["Rankings", "/admin/ads/rankings"],
  ["Paid (Meta)", "/admin/ads/meta"],
];

/** Each page's heading and a piece of its own content, in one language. */
function pageContent(language) {
  const brief = messagesOf(language, "briefPanel");
  const review = messagesOf(language, "reviewPanel");
  const publish = messagesOf(language, "publishPanel");
  const ads = messagesOf(language, "adsPanel");
  const rankings = messagesOf(language, "rankingsPanel");
  const admin = messagesOf(language, "admin").ads;
  return [
    [
      brief.heading,
      async (page) =>
        page.getByText(brief.biasTitle, { exact: true }).waitFor(),
    ],
    [
      review.heading,
      async (page) => {
        await page.locator("[data-variant]").nth(2).waitFor();
        // The first card is on screen: its preview is there, with the start frame at 2 s.
        const preview = page.locator('[data-variant="v-0001"] video');
        await preview.waitFor();
        assert.match(
          await preview.getAttribute("src"),
          /\/media\/v-0001\.mp4#t=2$/,
        );
        assert.equal(
          await page
            .getByText('⚠ em/en dash in copy: "Orva — always there."')
            .count(),
          1,
        );
        assert.equal(
          await page
            .getByRole("button", { name: review.approve, disabled: true })
            .count(),
          1,
        );
      },
    ],
    [
      publish.heading,
      async (page) => page.getByLabel(publish.fbLinkLabel).waitFor(),
    ],
    [
      ads.heading,
      async (page) =>
        page.getByText(ads.statusActive, { exact: true }).waitFor(),
    ],
    [
      rankings.heading,
      async (page) => {
        await page
          .getByRole("heading", { name: rankings.whatsWinning })
          .waitFor();
        assert.deepEqual(
          await page
            .locator("[data-lever]")
            .evaluateAll((els) => els.map((e) => e.dataset.lever)),
          ["hookType"],
        );
      },
    ],
    [
      admin.metaTitle,
      async (page) =>
        page.getByRole("heading", { name: admin.byCountry }).waitFor(),
    ],
  ];
}

/** The studio open as an administrator; the page is closed when the test `t` ends, passed or not. */
async function openStudio(t, route = "/admin/ads", options = {}) {
  seedStudio();
  const view = await checks.check.open(route, {
    storage: session({ admin: true }),
    ...options,
  });
  t.after(() => view.close());
  await view.page.getByRole("navigation", { name: "Ad studio" }).waitFor();
  return view;
}

test("every studio page in every language at both widths: its content, axe, the width", async (t) => {
  const view = await openStudio(t);
  const { page } = view;
  await inEveryLanguage(view, async (language, width) => {
    const content = pageContent(language);
    for (const [i, [label]] of TABS.entries()) {
      await page
        .getByRole("link", {
          name: new RegExp(`^${label.replace(/[()]/g, "\\$&")}`),
        })
        .click();
      const [heading, check] = content[i];
      await page.getByRole("heading", { level: 1, name: heading }).waitFor();
      await check(page);
      await assertAccessible(page, `${TABS[i][1]} ${language} ${width}`);
      await assertFitsWidth(page);
    }
    assert.equal(
      await page.locator("html").getAttribute("dir"),
      language === "ar" ? "rtl" : "ltr",
    );
  });
  assert.deepEqual(view.errors, []);
});

test("the keyboard alone reaches each page's controls", async (t) => {
  const texts = {
    brief: messagesOf("en", "briefPanel"),
    review: messagesOf("en", "reviewPanel"),
    publish: messagesOf("en", "publishPanel"),
    ads: messagesOf("en", "adsPanel"),
    rankings: messagesOf("en", "rankingsPanel"),
    admin: messagesOf("en", "admin").ads,
  };
  const wanted = [
    [
      "/admin/ads",
      [
        texts.brief.exploreMatrix,
        "vary",
        texts.brief.generateN.replace(/\{count.*\}\}/, "1 variant"),
      ],
    ],
    [
      "/admin/ads/review",
      [texts.review.allStatuses, texts.review.approve, texts.review.publish],
    ],
    [
      "/admin/ads/publish",
      [texts.publish.fbLinkLabel, texts.publish.unpublish, "Facebook (public)"],
    ],
    [
      "/admin/ads/ads",
      [texts.ads.adAccount, texts.ads.pause, texts.ads.boostAgain],
    ],
    ["/admin/ads/rankings", [texts.rankings.makeMore, texts.rankings.refresh]],
    ["/admin/ads/meta", ["30d", texts.admin.refresh]],
  ];
  for (const width of WIDTHS) {
    const view = await openStudio(t, "/admin/ads", { width });
    for (const [route, names] of wanted) {
      await view.page
        .getByRole("link", {
          name: new RegExp(
            `^${TABS.find(([, r]) => r === route)[0].replace(/[()]/g, "\\$&")}`,
          ),
        })
        .click();
      await view.page.getByRole("heading", { level: 1 }).waitFor();
      const stops = (await keyboardWalk(view.page, { max: 120 })).map(
        (s) => s.name,
      );
      for (const name of names) {
        assert.ok(
          stops.includes(name),
          `${route} ${width}: Tab reaches "${name}" (${stops.join(" | ")})`,
        );
      }
    }
    assert.deepEqual(view.errors, []);
  }
});

test("a brief goes to the render runner, and the banner follows the render into Review", async (t) => {
  const view = await openStudio(t);
  const { page } = view;
  const studio = checks.standIn.main.studio;
  const before = studio.variants.length;
  const cta = page.getByRole("group", { name: "CTA" });
  await cta.getByRole("button", { name: "vary", exact: true }).click();
  await cta.getByRole("button", { name: "soft" }).click();
  await cta.getByRole("button", { name: "direct" }).click();
  assert.match(
    await page.locator("[data-summary]").innerText(),
    /^2 combos → 2 variants$/,
  );
  await page.getByRole("button", { name: "Generate 2 variants" }).click();
  await until(() => studio.briefs.length === 1, "the brief");
  assert.deepEqual(studio.briefs[0].levers, {
    cta: { mode: "vary", values: ["soft", "direct"] },
  });
  await page.waitForURL("**/admin/ads/review");
  // Polls come every 3 s: two to render, and the one that sees it done brings the last variant in.
  await page.getByText("Generated 2 ads ✓").waitFor({ timeout: 30_000 });
  await page
    .locator("[data-variant]")
    .nth(before + 1)
    .waitFor({ timeout: 30_000 });
  assert.equal(await page.locator("[data-variant]").count(), before + 2);
  assert.deepEqual(view.errors, []);
});

test("publishing from Review asks first: no sends nothing, yes posts to each platform once", async (t) => {
  const view = await openStudio(t, "/admin/ads/review");
  const { page } = view;
  const studio = checks.standIn.main.studio;
  const answers = [false, true];
  const asked = [];
  page.on("dialog", (dialog) => {
    asked.push(dialog.message());
    void (answers.shift() ? dialog.accept() : dialog.dismiss());
  });
  const card = page.locator('[data-variant="v-0002"]');
  await card.getByRole("button", { name: "Publish", exact: true }).click();
  await until(() => asked.length === 1, "the question");
  assert.equal(
    checks.standIn.main.calls("POST", "/ad-studio/publish").length,
    0,
  );
  await card.getByRole("button", { name: "Publish", exact: true }).click();
  await card.getByRole("button", { name: "Published ✓" }).waitFor();
  assert.deepEqual(
    asked,
    Array(2).fill(
      'Publish "Variant 2" now?\nTikTok posts privately; Instagram and Facebook are PUBLIC.',
    ),
  );
  assert.deepEqual(studio.posts.map((p) => p.platform).sort(), [
    "facebook",
    "instagram",
    "tiktok",
  ]);
  assert.deepEqual(view.errors, []);
});

test("a plain user is refused the studio and never reaches its service", async (t) => {
  seedStudio();
  const storage = session({ admin: false });
  const { page, errors, close } = await checks.check.open("/admin/ads/review", {
    storage,
  });
  t.after(close);
  await page.waitForURL("**/talk");
  assert.equal(
    await page.getByRole("navigation", { name: "Ad studio" }).count(),
    0,
  );
  const studioCalls = checks.standIn.main.requests.filter(
    (r) =>
      r.pathname.startsWith("/ad-studio/") &&
      r.headers.authorization === `Bearer ${storage.orva_token}`,
  );
  assert.deepEqual(studioCalls, []);
  // Asked directly, the service refuses a plain session too.
  const direct = await fetch(`${checks.standIn.main.url}/ad-studio/variants`, {
    headers: { authorization: `Bearer ${storage.orva_token}` },
  });
  assert.equal(direct.status, 403);
  assert.deepEqual(errors, []);
});
