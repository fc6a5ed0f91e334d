// The ad studio area ("/ad-studio/..."): variants, approvals, publishes, settings, figures, paid
// ads and render jobs. Only an admin session reaches it. Every request is parsed and checked: a
// publish must name a listed variant, one known platform and that variant's own public video; a
// boost must name a chosen account's Facebook post and stay within Meta's ranges. Tests read what
// was done from `main.studio` (posts, forgets, boosts, ...), not from the page.
import { badRequest, queryOf, unauthorizedAnswer } from "./core.mjs";

const PLATFORMS = ["tiktok", "instagram", "facebook"];
const PRESETS = ["last_7d", "last_14d", "last_30d", "maximum"];
const COUNTRY_CODES = new Set("US JM TT BB GY AG GD LC VC GB CA AU IE NZ DE FR NL SE DK NO CH SG JP IN".split(" "));
const LEVER_VALUES = {
  hook: ["joke", "fact", "question", "statement"],
  angle: ["voice-first", "privacy", "memory", "emotional-support", "proactivity", "companionship", "get-things-done"],
  hookPattern: ["did-you-know", "what-if", "bold-claim", "relatable-pain", "pov", "surprising-stat"],
  tone: ["warm", "playful", "awe", "intimate", "urgent"],
  audience: ["everyone", "night-owls", "founders", "students", "busy-parents", "professionals"],
  cta: ["none", "soft", "direct"],
  length: ["8", "12", "15"],
  voice: ["aoede", "kore", "charon"],
  music: ["none", "calm", "ambient", "cinematic", "lofi"],
  background: ["none", "ambient", "cinematic", "abstract"],
};
const ROTATED = ["voice", "music", "background"];

const forbidden = { status: 403, body: { error: "forbidden" } };
const notFound = { status: 404, body: { error: "not found" } };
const ok = (body = { ok: true }) => ({ status: 200, body });

/** A variant as the render runner makes it; `n` keeps ids and titles apart. */
export function makeVariant(n, fields = {}) {
  const id = `v-${String(n).padStart(4, "0")}`;
  return {
    id,
    title: `Variant ${n}`,
    script: `Orva remembers what matters to you, take ${n}.`,
    captions: [{ text: "Orva remembers.", startSec: 0, endSec: 3 }],
    durationSec: 12,
    mp4: { vertical: `https://media.example/${id}-9x16.mp4` },
    hookType: ["joke", "fact", "question", "statement"][n % 4],
    emotion: ["warm", "playful", "awe"][n % 3],
    animation: "drift",
    ...fields,
  };
}

function freshState() {
  return {
    variants: [],
    approvals: {},
    published: {},
    settings: {},
    stats: {},
    leaderboard: [],
    leverStats: null,
    meta: { configured: false, message: "No Meta token configured." },
    accounts: [],
    boosts: [],
    interests: [],
    /** Platforms whose next publishes fail with 502, as the posting service refuses them. */
    failPublish: new Set(),
    /** Ad ids whose updates the ad service refuses. */
    failUpdate: new Set(),
    /** Every publish that went out: {variantId, platform, caption, mediaUrl, ayrshareId}. */
    posts: [],
    forgets: [],
    unpublished: [],
    boostRequests: [],
    updates: [],
    briefs: [],
    /** The render of the brief last accepted: advances one variant per jobs poll. */
    render: null,
    nextPost: 1,
  };
}

function isJson(req) {
  return /^application\/json/.test(req.headers["content-type"] ?? "");
}

const isText = (v) => typeof v === "string";
const isWholeIn = (v, lo, hi) => Number.isInteger(v) && v >= lo && v <= hi;

function checkLever(key, setting) {
  if (!setting || !["fix", "vary"].includes(setting.mode) || !Array.isArray(setting.values)) {
    return `${key}: mode fix or vary with a list of values`;
  }
  const known = LEVER_VALUES[key];
  if (!known) return `${key}: unknown lever`;
  if (setting.values.some((v) => !known.includes(v))) return `${key}: unknown value`;
  if (setting.mode === "fix" && setting.values.length === 0) return `${key}: fix needs a value`;
  return null;
}

/** Why a brief cannot be rendered, or null. */
export function briefProblem(brief) {
  if (!brief || typeof brief !== "object") return "brief required";
  if (!isWholeIn(brief.count, 1, 50)) return "count must be 1 to 50";
  if (!["explore", "sample"].includes(brief.mode)) return "mode must be explore or sample";
  if (typeof brief.biasToWinners !== "boolean") return "biasToWinners must be a boolean";
  if (!Array.isArray(brief.formats) || brief.formats.some((f) => !["vertical", "square", "horizontal"].includes(f))) {
    return "formats must be format words";
  }
  if (brief.theme !== undefined && (!isText(brief.theme) || brief.theme === "")) return "theme, when sent, is text";
  if (!brief.levers || typeof brief.levers !== "object") return "levers required";
  for (const [key, setting] of Object.entries(brief.levers)) {
    if (ROTATED.includes(key)) return `${key} is not a creative lever`;
    const problem = checkLever(key, setting);
    if (problem) return problem;
  }
  for (const key of ROTATED) {
    if (brief[key] !== undefined) {
      const problem = checkLever(key, brief[key]);
      if (problem) return problem;
    }
  }
  return null;
}

/** Why a boost cannot be made, or null. */
function boostProblem(state, b) {
  if (!b || typeof b !== "object") return "body required";
  if (!state.accounts.some((a) => a.accountId === b.accountId)) return "unknown ad account";
  const record = state.published[b.variantId];
  const fbPost = record?.postIds.find((p) => p.platform === "facebook");
  if (!fbPost || fbPost.id !== b.fbPostId) return "fbPostId is not this variant's Facebook post";
  if (!isText(b.adName) || b.adName.length > 60) return "adName up to 60 characters";
  if (typeof b.budget !== "number" || !(b.budget > 0)) return "budget must be positive";
  if (!["engagement", "interactions", "awareness_views", "awareness_audience"].includes(b.goal)) return "unknown goal";
  if (!["all", "female", "male"].includes(b.gender)) return "unknown gender";
  if (!isWholeIn(b.minAge, 13, 65) || !isWholeIn(b.maxAge, 13, 65) || b.minAge > b.maxAge) return "ages out of range";
  if (!Array.isArray(b.countries) || b.countries.length === 0 || b.countries.some((c) => !COUNTRY_CODES.has(c))) {
    return "countries must be known codes, at least one";
  }
  if (!Array.isArray(b.interests) || b.interests.some((i) => !state.interests.some((x) => x.id === i))) {
    return "unknown interest";
  }
  if (!["active", "paused"].includes(b.status)) return "status must be active or paused";
  return null;
}

function jobOf(render) {
  const done = render.completed >= render.total;
  return {
    id: render.id,
    status: done ? "done" : "running",
    total: render.total,
    completed: render.completed,
    message: done ? "" : `rendering ${render.completed + 1}`,
  };
}

export function installStudio(main) {
  main.studio = freshState();
  main.onReset(() => {
    main.studio = freshState();
  });
  const s = () => main.studio;

  /** A route that answers only an admin session; `body` routes also need a JSON body. */
  const admin = (method, path, handler) =>
    main.route(method, path, (req) => {
      const session = main.sessionOf(req);
      if (!session) return unauthorizedAnswer();
      if (!session.admin) return forbidden;
      if (method === "POST" && !isJson(req)) return badRequest("json body required");
      return handler(req, s());
    });
  const adminPattern = (method, pattern, handler) =>
    main.routePattern(method, pattern, (req) => {
      const session = main.sessionOf(req);
      if (!session) return unauthorizedAnswer();
      return session.admin ? handler(req, s()) : forbidden;
    });

  admin("GET", "/ad-studio/variants", (_req, st) => ok({ variants: st.variants }));
  adminPattern("DELETE", /^\/ad-studio\/variants\/([^/]+)$/, (req, st) => {
    const [id] = req.params;
    const before = st.variants.length;
    st.variants = st.variants.filter((v) => v.id !== id);
    if (st.variants.length === before) return notFound;
    delete st.approvals[id];
    return { status: 204 };
  });

  admin("GET", "/ad-studio/approvals", (_req, st) => ok({ approvals: st.approvals }));
  admin("POST", "/ad-studio/approvals", (req, st) => {
    const { variantId, decision } = req.json ?? {};
    if (!st.variants.some((v) => v.id === variantId)) return badRequest("unknown variant");
    if (decision === null) delete st.approvals[variantId];
    else if (decision === "approved" || decision === "rejected") st.approvals[variantId] = decision;
    else return badRequest("decision must be approved, rejected or null");
    return ok();
  });

  admin("GET", "/ad-studio/publishes", (_req, st) => ok({ published: st.published }));
  admin("GET", "/ad-studio/stats", (_req, st) => ok({ stats: st.stats }));
  admin("GET", "/ad-studio/lever-stats", (_req, st) => (st.leverStats ? ok(st.leverStats) : notFound));
  admin("GET", "/ad-studio/leaderboard", (req, st) => {
    const refresh = queryOf(req).get("refresh");
    if (refresh !== null && refresh !== "true") return badRequest("refresh is true or absent");
    return ok({ variants: st.leaderboard });
  });
  admin("GET", "/ad-studio/meta/summary", (req, st) => {
    const query = queryOf(req);
    const preset = query.get("datePreset");
    if (!PRESETS.includes(preset)) return badRequest("unknown datePreset");
    const refresh = query.get("refresh");
    if (refresh !== null && refresh !== "true") return badRequest("refresh is true or absent");
    const summary = typeof st.meta === "function" ? st.meta(preset) : st.meta;
    return ok(summary);
  });

  admin("GET", "/ad-studio/settings", (_req, st) => ok({ settings: st.settings }));
  admin("POST", "/ad-studio/settings", (req, st) => {
    const { key, value } = req.json ?? {};
    if (!["fb_link", "ad_account_id"].includes(key) || !isText(value)) return badRequest("known key and text value");
    st.settings[key] = value;
    return ok();
  });

  admin("POST", "/ad-studio/generate", (req, st) => {
    const problem = briefProblem(req.json);
    if (problem) return badRequest(problem);
    if (st.render && st.render.completed < st.render.total) {
      return { status: 409, body: { error: "A render is already running." } };
    }
    st.briefs.push(req.json);
    st.render = { id: `job-${st.briefs.length}`, total: req.json.count, completed: 0 };
    return { status: 202, body: { message: `Rendering ${req.json.count} variants.` } };
  });

  // Each poll moves the render on by one variant, which joins the list, and tells how far it got.
  admin("GET", "/ad-studio/jobs", (_req, st) => {
    const render = st.render;
    if (!render) return ok({ jobs: [] });
    if (render.completed < render.total) {
      render.completed += 1;
      st.variants.push(makeVariant(1000 + st.variants.length));
    }
    return ok({ jobs: [jobOf(render)] });
  });

  admin("POST", "/ad-studio/publish", (req, st) => {
    const { variantId, caption, platforms, mediaUrl } = req.json ?? {};
    const variant = st.variants.find((v) => v.id === variantId);
    if (!variant) return badRequest("unknown variant");
    if (!isText(caption)) return badRequest("caption must be text");
    if (!Array.isArray(platforms) || platforms.length !== 1 || !PLATFORMS.includes(platforms[0])) {
      return badRequest("one known platform per publish");
    }
    const own = Object.values(variant.mp4 ?? {});
    if (!isText(mediaUrl) || !/^https?:\/\//.test(mediaUrl) || !own.includes(mediaUrl)) {
      return badRequest("mediaUrl must be this variant's public video");
    }
    const [platform] = platforms;
    if (st.failPublish.has(platform)) {
      return { status: 502, body: { error: `${platform} refused the post` } };
    }
    const n = st.nextPost++;
    const post = {
      platform,
      id: `${platform}-post-${n}`,
      ayrshareId: `ayr-${n}`,
      postUrl: `https://social.example/${platform}/${n}`,
    };
    st.posts.push({ variantId, platform, caption, mediaUrl, ayrshareId: post.ayrshareId });
    const record = (st.published[variantId] ??= { platforms: [], postIds: [] });
    if (!record.platforms.includes(platform)) record.platforms.push(platform);
    record.postIds.push(post);
    return ok({ ayrshare: { status: "success", postIds: [{ platform, postUrl: post.postUrl }] } });
  });

  admin("POST", "/ad-studio/forget", (req, st) => {
    const { variantId, platform, ayrshareId } = req.json ?? {};
    const record = st.published[variantId];
    if (!record || !PLATFORMS.includes(platform)) return badRequest("unknown variant or platform");
    st.forgets.push({ variantId, platform, ayrshareId });
    record.postIds = record.postIds.filter(
      (p) => p.platform !== platform || (ayrshareId !== undefined && p.ayrshareId !== ayrshareId),
    );
    if (!record.postIds.some((p) => p.platform === platform)) {
      record.platforms = record.platforms.filter((p) => p !== platform);
    }
    if (record.platforms.length === 0) delete st.published[variantId];
    return ok();
  });

  // Only Facebook posts can be deleted through the posting service.
  admin("POST", "/ad-studio/unpublish", (req, st) => {
    const { ayrshareId } = req.json ?? {};
    const owner = Object.entries(st.published).find(([, r]) => r.postIds.some((p) => p.ayrshareId === ayrshareId));
    if (!owner) return notFound;
    const [variantId, record] = owner;
    const post = record.postIds.find((p) => p.ayrshareId === ayrshareId);
    st.unpublished.push(ayrshareId);
    if (post.platform !== "facebook") return { status: 400, body: { error: `${post.platform} cannot delete via API` } };
    record.postIds = record.postIds.filter((p) => p.ayrshareId !== ayrshareId);
    record.platforms = [...new Set(record.postIds.map((p) => p.platform))];
    if (record.platforms.length === 0) delete st.published[variantId];
    return ok();
  });

  adminPattern("GET", /^\/ad-studio\/post-status\/([^/]+)$/, (req, st) => {
    const [ayrshareId] = req.params;
    const posts = Object.values(st.published).flatMap((r) => r.postIds.filter((p) => p.ayrshareId === ayrshareId));
    if (posts.length === 0) return notFound;
    return ok({ postIds: posts.map((p) => ({ platform: p.platform, postUrl: p.postUrl })) });
  });

  admin("GET", "/ad-studio/ads/accounts", (_req, st) => ok({ adAccounts: st.accounts }));
  admin("GET", "/ad-studio/ads/boosts", (_req, st) => ok({ boosts: st.boosts }));
  admin("GET", "/ad-studio/ads/interests", (req, st) => {
    const query = queryOf(req);
    const text = (query.get("search") ?? "").toLowerCase();
    const limit = Number(query.get("limit"));
    if (text.trim().length < 2 || !isWholeIn(limit, 1, 50)) return badRequest("search of 2+ characters and a limit");
    return ok({ interests: st.interests.filter((i) => i.name.toLowerCase().includes(text)).slice(0, limit) });
  });
  admin("POST", "/ad-studio/ads/boost", (req, st) => {
    st.boostRequests.push(req.json);
    const problem = boostProblem(st, req.json);
    if (problem) return { status: 400, body: { ayrshare: { message: problem } } };
    const b = req.json;
    const adId = `ad-${st.boosts.length + 1}`;
    st.boosts.push({
      variantId: b.variantId,
      adId,
      adName: b.adName,
      status: b.status.toUpperCase(),
      dailyBudget: b.budget,
    });
    return ok({ adId });
  });
  admin("POST", "/ad-studio/ads/update", (req, st) => {
    const { adId, status } = req.json ?? {};
    const ad = st.boosts.find((b) => b.adId === adId);
    if (!ad || !["active", "paused"].includes(status)) return badRequest("known ad and active or paused");
    st.updates.push({ adId, status });
    if (st.failUpdate.has(adId)) return { status: 502, body: { error: "Meta rejected the change" } };
    ad.status = status.toUpperCase();
    return ok();
  });
}
