// The civic area. The main service: country statistics built from the
// feedback reports it took, economic indicators, community missions with
// their sign-ups, the programme catalogue with its enrolments and matches,
// and the network location. The sister identity service (Velmi): its own
// sign-in exchange and users, and permits, which it checks field by field.
import { randomBytes, randomUUID } from "node:crypto";
import { badRequest, Service, unauthorizedAnswer } from "./core.mjs";

const notFound = (what = "not found") => ({ status: 404, body: { error: what } });
const isJson = (req) => /^application\/json/.test(req.headers["content-type"] ?? "");
const text = (v) => typeof v === "string";

const CATEGORY_IDS = new Set([
  "infrastructure",
  "transportation",
  "public_safety",
  "health",
  "environment",
  "education",
  "housing",
  "utilities",
  "recreation",
  "social_services",
  "animal_control",
  "noise_nuisance",
  "government",
  "veterans",
  "mental_health",
  "labor",
  "homelessness",
  "civil_rights",
  "disaster",
  "aging",
]);
/** The agency a report of a category goes to. */
const MINISTRY_OF = {
  infrastructure: ["works", "Ministry of Works"],
  transportation: ["works", "Ministry of Works"],
  health: ["health", "Ministry of Health"],
  mental_health: ["health", "Ministry of Health"],
};
const OTHER_MINISTRY = ["interior", "Ministry of the Interior"];
const SUPPORTED_ALPHA3 = new Set(["USA", "JAM", "TTO", "BRB", "GUY", "ATG", "GRD", "LCA", "VCT"]);

function freshCivic() {
  return {
    /** Feedback reports as the service took them: {user, ...body}. */
    reports: [],
    /** What GET /geo/ip answers; null answers 404. */
    geo: null,
    /** Indicator lists by alpha-3 code. */
    indicators: {
      JAM: [
        {
          code: "NY.GDP.MKTP.CD",
          label: "GDP",
          unit: "US$",
          latest: 19_400_000_000,
          latest_year: 2023,
          series: [
            { year: 2020, value: 13_800_000_000 },
            { year: 2021, value: null },
            { year: 2022, value: 17_100_000_000 },
            { year: 2023, value: 19_400_000_000 },
          ],
          projection: 20_100_000_000,
        },
        {
          code: "FP.CPI.TOTL.ZG",
          label: "Inflation",
          unit: "% annual",
          latest: 6.48,
          latest_year: 2023,
          series: [{ year: 2023, value: 6.48 }],
          projection: null,
        },
        {
          code: "SL.UEM.TOTL.ZS",
          label: "Unemployment",
          unit: "% of labour force",
          latest: null,
          latest_year: null,
          series: [],
        },
      ],
    },
    /** Community missions: {id, country, title, description, category, steps?, signup_count, completion_count}. */
    community: [
      {
        id: "cm-1",
        country: "JAM",
        title: "Clean the Hope River bank",
        description: "Pick up litter along the river walk.",
        category: "environment",
        steps: ["Bring gloves and bags", "Meet at the bridge", "Sort what you collect"],
        signup_count: 4,
        completion_count: 1,
      },
      {
        id: "cm-2",
        country: "JAM",
        title: "Map the broken street lights",
        description: "Note each dark light on your street.",
        category: "street_lights",
        signup_count: 1,
        completion_count: 0,
      },
    ],
    /** user -> Map mission id -> {my_status, joined_at}. */
    signups: new Map(),
    /** The programme catalogue (camel-case, as the catalogue lists it) with each one's country and category. */
    catalogue: [
      programme("gp-1", "JAM", "Youth coding corps", "education", { difficultyLevel: "beginner", points: "25" }),
      programme("gp-2", "JAM", "Coastal clean-up brigade", "environment", {
        status: "cancelled",
        currentParticipants: 0,
      }),
      programme("gp-3", "TTO", "Road safety wardens", "transportation", { difficultyLevel: "advanced" }),
    ],
    /** user -> list of {id, missionId, status, joinedAt, completedAt?}. */
    enrolments: new Map(),
    /** user -> list of {missionId, matchScore, reasons}. */
    matches: new Map(),
  };
}

function programme(id, country, title, category, extra = {}) {
  return {
    id,
    country,
    category,
    title,
    description: `${title}: an official programme.`,
    goalName: "Safer, cleaner towns",
    missionType: "volunteer",
    difficultyLevel: "intermediate",
    estimatedDuration: 6,
    location: "Kingston",
    startDate: "2027-02-01T09:00:00Z",
    endDate: "2027-05-01T17:00:00Z",
    currentParticipants: 3,
    maxParticipants: 20,
    status: "active",
    points: 0,
    ...extra,
  };
}

/** A programme as the catalogue answers it (no stand-in bookkeeping). */
function catalogueEntry({ country: _c, category: _k, points: _p, ...entry }) {
  return entry;
}

function reportProblem(body) {
  if (!body || typeof body !== "object" || Array.isArray(body)) return "json object required";
  const allowed = new Set(["country", "state", "city", "category", "subcategory", "title", "description"]);
  const extra = Object.keys(body).find((k) => !allowed.has(k));
  if (extra) return `unexpected field: ${extra}`;
  if (!text(body.country) || !(SUPPORTED_ALPHA3.has(body.country) || /^[A-Z]{2}$/.test(body.country)))
    return "country must be a supported alpha-3 code or an alpha-2 code";
  if (!CATEGORY_IDS.has(body.category)) return "unknown category";
  for (const key of ["state", "city", "subcategory"])
    if (key in body && (!text(body[key]) || body[key] === "")) return `${key} must be a non-empty text when sent`;
  if (!text(body.title) || body.title.trim() !== body.title || !body.title || body.title.length > 200)
    return "title must be trimmed, 1 to 200 characters";
  if (
    !text(body.description) ||
    body.description.trim() !== body.description ||
    !body.description ||
    body.description.length > 1000
  )
    return "description must be trimmed, 1 to 1000 characters";
  return null;
}

function statsOf(reports, code3) {
  const mine = reports.filter((r) => r.country === code3);
  const count = (keyOf) => {
    const counts = new Map();
    for (const r of mine) {
      const [key, extra] = keyOf(r);
      const entry = counts.get(key) ?? { ...extra, count: 0 };
      entry.count += 1;
      counts.set(key, entry);
    }
    return [...counts.values()].sort((a, b) => b.count - a.count);
  };
  return {
    total: mine.length,
    by_category: count((r) => [r.category, { category: r.category }]),
    by_ministry: count((r) => {
      const [id, name] = MINISTRY_OF[r.category] ?? OTHER_MINISTRY;
      return [id, { ministry_id: id, name }];
    }),
  };
}

export function installCivic(main) {
  main.civic = freshCivic();
  main.onReset(() => {
    main.civic = freshCivic();
    installPatterns();
  });
  const listOf = (map, user) => {
    let list = map.get(user);
    if (!list) map.set(user, (list = map === main.civic.signups ? new Map() : []));
    return list;
  };
  const communityOf = (id) => main.civic.community.find((m) => m.id === id);
  const programmeOf = (id) => main.civic.catalogue.find((p) => p.id === id);

  main.route("GET", "/geo/ip", () => (main.civic.geo ? { status: 200, body: main.civic.geo } : notFound()));
  main.route(
    "POST",
    "/civic/feedback",
    main.signedIn((req, user) => {
      if (!isJson(req)) return badRequest("json body required");
      const problem = reportProblem(req.json);
      if (problem) return badRequest(problem);
      main.civic.reports.push({ user, ...req.json });
      return { status: 201, body: { ok: true, id: randomUUID() } };
    }),
  );
  main.route(
    "GET",
    "/missions/mine",
    main.signedIn((_req, user) => ({
      status: 200,
      body: {
        missions: [...listOf(main.civic.signups, user)].map(([id, signup]) => ({ ...communityOf(id), ...signup })),
      },
    })),
  );
  for (const [path, listed] of [
    ["/missions/velmi/list", () => main.civic.catalogue.map(catalogueEntry)],
    [
      "/missions/velmi/mine",
      (user) =>
        listOf(main.civic.enrolments, user).map((e) => ({ ...e, mission: catalogueEntry(programmeOf(e.missionId)) })),
    ],
  ]) {
    main.route(
      "GET",
      path,
      main.signedIn((_req, user) => ({ status: 200, body: { missions: listed(user) } })),
    );
  }
  main.route(
    "GET",
    "/missions/velmi/matches",
    main.signedIn((_req, user) => ({
      status: 200,
      body: {
        matches: listOf(main.civic.matches, user).map(({ missionId, ...m }) => ({
          ...m,
          mission: catalogueEntry(programmeOf(missionId)),
        })),
      },
    })),
  );

  function installPatterns() {
    main.routePattern("GET", /^\/civic\/stats\/([A-Z]{3})$/, (req) => ({
      status: 200,
      body: statsOf(main.civic.reports, req.params[0]),
    }));
    main.routePattern("GET", /^\/intel\/macro\/([A-Z]{3})$/, (req) => ({
      status: 200,
      body: { indicators: main.civic.indicators[req.params[0]] ?? [] },
    }));
    main.routePattern("GET", /^\/missions\/country\/([A-Z]{3})$/, (req) => ({
      status: 200,
      body: { missions: main.civic.community.filter((m) => m.country === req.params[0]) },
    }));
    main.routePattern("GET", /^\/missions\/gov\/([A-Z]{3})$/, (req) => ({
      status: 200,
      body: {
        missions: main.civic.catalogue
          .filter((p) => p.country === req.params[0])
          .map((p) => ({
            id: p.id,
            title: p.title,
            description: p.description,
            category: p.category,
            difficulty: p.difficultyLevel,
            points: p.points,
          })),
      },
    }));
    main.routePattern(
      "GET",
      /^\/missions\/velmi\/detail\/([^/]+)$/,
      main.signedIn((req) => {
        const p = programmeOf(req.params[0]);
        return p ? { status: 200, body: { mission: catalogueEntry(p) } } : notFound("mission not found");
      }),
    );
    main.routePattern(
      "POST",
      /^\/missions\/([^/]+)\/signup$/,
      main.signedIn((req, user) => {
        const mission = communityOf(req.params[0]);
        if (!mission) return notFound("mission not found");
        const signups = listOf(main.civic.signups, user);
        if (!signups.has(mission.id)) {
          signups.set(mission.id, { my_status: "joined", joined_at: main.stamp() });
          mission.signup_count += 1;
        }
        return { status: 200, body: { mission } };
      }),
    );
    main.routePattern(
      "POST",
      /^\/missions\/gov\/([^/]+)\/join$/,
      main.signedIn((req, user) => {
        const p = programmeOf(req.params[0]);
        if (!p) return { status: 404, body: { message: "Programme not found" } };
        if (p.status === "cancelled" || p.status === "completed")
          return { status: 409, body: { message: "This programme no longer takes participants." } };
        const mine = listOf(main.civic.enrolments, user);
        if (mine.some((e) => e.missionId === p.id && e.status !== "completed"))
          return { status: 409, body: { message: "You are already enrolled." } };
        mine.push({
          id: `en-${randomBytes(4).toString("hex")}`,
          missionId: p.id,
          status: "active",
          joinedAt: main.stamp(),
        });
        p.currentParticipants += 1;
        return { status: 200, body: { ok: true } };
      }),
    );
    main.routePattern(
      "DELETE",
      /^\/missions\/gov\/([^/]+)\/join$/,
      main.signedIn((req, user) => {
        const p = programmeOf(req.params[0]);
        const mine = listOf(main.civic.enrolments, user);
        const at = p ? mine.findIndex((e) => e.missionId === p.id && e.status !== "completed") : -1;
        if (at < 0) return { status: 404, body: { message: "You are not enrolled." } };
        mine.splice(at, 1);
        p.currentParticipants = Math.max(0, p.currentParticipants - 1);
        return { status: 200, body: { ok: true } };
      }),
    );
  }
  installPatterns();
}

/** Each permit type's name and the fields its form must carry (required) and may carry (optional). */
const PERMIT_FORMS = {
  business: {
    name: "Business License",
    required: ["business_name", "business_type", "address", "start_date"],
    optional: [],
  },
  construction: {
    name: "Construction Permit",
    required: ["project_address", "project_type", "estimated_cost", "description", "start_date"],
    optional: [],
  },
  health: {
    name: "Health & Safety Permit",
    required: ["facility_name", "facility_type", "address"],
    optional: ["capacity"],
  },
  vehicle: { name: "Vehicle / Transport Permit", required: ["vehicle_type", "registration"], optional: ["routes"] },
  import_export: {
    name: "Import / Export License",
    required: ["company_name", "trade_type", "goods_category"],
    optional: ["countries"],
  },
};

function permitProblem(body) {
  const form = PERMIT_FORMS[body?.permit_type_id];
  if (!form) return "unknown permit type";
  const data = body.form_data;
  if (!data || typeof data !== "object" || Array.isArray(data)) return "form_data must be an object";
  for (const [key, value] of Object.entries(data)) {
    if (!form.required.includes(key) && !form.optional.includes(key)) return `unexpected field: ${key}`;
    if (!text(value)) return `${key} must be a text`;
  }
  const missing = form.required.find((key) => !text(data[key]) || data[key].trim() === "");
  return missing ? `missing field: ${missing}` : null;
}

export class VelmiService extends Service {
  /** `main` is the main service, whose access tokens this service also takes. */
  constructor(main) {
    super("velmi");
    this.main = main;
    this.tokens = new Map(); // own token -> user
    this.seed();
    this.onReset(() => this.seed());
    this.route("POST", "/auth/firebase-login", (req) => {
      if (typeof req.json?.token !== "string" || !req.json.token) return badRequest("missing id token");
      const token = `velmi-${randomBytes(8).toString("hex")}`;
      this.tokens.set(token, `velmi-user-${req.json.token}`);
      return { status: 200, body: { token, user: { first_name: req.json.firstName ?? "" } } };
    });
    this.route("GET", "/users/me", (req) => ({
      status: 200,
      body: { path: req.path, authorized: Boolean(req.headers.authorization) },
    }));
    this.route(
      "POST",
      "/permits",
      this.signedIn((req, user) => {
        if (!isJson(req)) return badRequest("json body required");
        const problem = permitProblem(req.json);
        if (problem) return { status: 422, body: { error: problem } };
        const fields = PERMIT_FORMS[req.json.permit_type_id];
        const filled = Object.values(req.json.form_data).filter((v) => v.trim() !== "").length;
        const application = {
          id: randomUUID(),
          permit_number: null,
          status: "submitted",
          ai_completeness_score: Math.round((filled / (fields.required.length + fields.optional.length)) * 100),
          submitted_at: new Date().toISOString(),
          issued_at: null,
          permit_type_id: req.json.permit_type_id,
          permit_type_name: fields.name,
        };
        this.applicationsOf(user).unshift({ ...application, form_data: req.json.form_data });
        return { status: 201, body: { application } };
      }),
    );
    this.route(
      "GET",
      "/permits/applications",
      this.signedIn((_req, user) => ({
        status: 200,
        body: { data: this.applicationsOf(user).map(({ form_data: _f, ...a }) => a) },
      })),
    );
  }

  /** The state a test starts from, and the pattern routes, which a reset drops. */
  seed() {
    this.routePattern("GET", /^\/permits\/verify\/(.+)$/, (req) => {
      const permit = this.permits.get(req.params[0]);
      return permit ? { status: 200, body: permit } : notFound("no such permit");
    });
    /** user -> applications, newest first. */
    this.applications = new Map();
    /** Issued permits by number. */
    this.permits = new Map([
      [
        "AB-123",
        {
          valid: true,
          revoked: false,
          permit_number: "AB-123",
          issued_at: "2026-03-04T10:00:00Z",
          expires_at: "2027-03-04T10:00:00Z",
        },
      ],
      ["RV-9", { valid: true, revoked: true, permit_number: "RV-9", issued_at: "2025-01-02T10:00:00Z" }],
    ]);
  }

  applicationsOf(user) {
    let list = this.applications.get(user);
    if (!list) this.applications.set(user, (list = []));
    return list;
  }

  /** The user behind a bearer token: one this service issued, or a live main-service session. */
  userOf(req) {
    const match = /^Bearer (.+)$/i.exec(req.headers.authorization ?? "");
    if (!match) return null;
    return this.tokens.get(match[1]) ?? this.main?.sessionOf(req)?.user ?? null;
  }

  signedIn(handler) {
    return (req) => {
      const user = this.userOf(req);
      return user ? handler(req, user) : unauthorizedAnswer();
    };
  }
}
