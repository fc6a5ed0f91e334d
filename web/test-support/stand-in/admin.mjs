// The administration area: only an admin session reaches "/admin/*"; the console's reads answer
// from `main.admin`, a fixture a test may change, with times relative to the moment of the request.
import { unauthorizedAnswer } from "./core.mjs";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// A drawing that would run script if the page ever placed it in its DOM instead of an image.
export const HOSTILE_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" onload="window.__svgRan=true">' +
  '<script>window.__svgRan=true</script><rect width="10" height="10" fill="#10b981"/></svg>';
const square = (fill) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect x="2" y="2" width="6" height="6" fill="${fill}"/></svg>`;

/** What the console's endpoints answer; ages are milliseconds before the request. */
export function adminFixture() {
  return {
    stats: {
      users_total: 12840,
      users_7d: 312,
      active_users_7d: 2150,
      active_users_7d_prev: 1720,
      identified_sessions_7d: 1980,
      anonymous_sessions_7d: 4020,
      sessions_7d: 6000,
      sessions_7d_prev: 7500,
      sessions_today: 870,
      messages_7d: 30000,
      messages_today: 4100,
      messages_per_session: 0,
      messages_per_session_prev: 4,
      chat_started_today: 410,
      conversations_total: 98123,
      documents_total: 4321,
      top_events_7d: [
        { name: "message_sent", count: 30000 },
        { name: "chat_started", count: 2900 },
        { name: "page_view", count: 1500 },
      ],
      tool_usage_7d: [
        { tool: "web_search", count: 300 },
        { tool: "create_document", count: 100 },
      ],
      model_usage_7d: [
        { provider: "anthropic", model: "claude-large", count: 600 },
        { provider: "google", model: "gemini-fast", count: 300 },
        { provider: "anthropic", model: "claude-small", count: 200 },
        { provider: "local", model: "tiny-7b", count: 100 },
      ],
      web_to_app_funnel: [
        { step: "landing", count: 1000 },
        { step: "download", count: 250 },
        { step: "first_chat", count: 100 },
      ],
      drip_sent_today: 0,
    },
    users: [
      {
        id: "u-7f3a9c21-aaaa",
        email: "ada@example.org",
        created_at: 3 * DAY,
        message_count: 1204,
        session_count: 31,
        last_seen: 2 * HOUR,
        device_count: 2,
      },
      {
        id: "u-0b12de45-bbbb",
        email: null,
        created_at: 40 * MINUTE,
        message_count: 0,
        session_count: 1,
        last_seen: null,
        device_count: 0,
      },
    ],
    sessions: [
      {
        session_id: "s-1e2d3c4b-cccc",
        first_seen: 2 * HOUR,
        last_seen: 2 * HOUR - (65 * MINUTE + 30_000),
        message_count: 14,
        chat_started: true,
        is_identified: true,
      },
      {
        session_id: "s-9a8b7c6d-dddd",
        first_seen: 5 * MINUTE,
        last_seen: 5 * MINUTE - 45_000,
        message_count: 0,
        chat_started: false,
        is_identified: false,
      },
    ],
    events: [
      {
        id: 1,
        created_at: 30_000,
        name: "message_sent",
        session_id: "s-1e2d3c4b-cccc",
        user_id: "u-7f3a9c21-aaaa",
        properties: { chars: 42 },
      },
      // Its properties' JSON text has 61 characters.
      {
        id: 2,
        created_at: 10 * MINUTE,
        name: "chat_started",
        session_id: "s-9a8b7c6d-dddd",
        user_id: null,
        properties: { source: "landing", note: "x".repeat(31) },
      },
      { id: 3, created_at: 3 * HOUR, name: "page_view", session_id: "s-9a8b7c6d-dddd", user_id: null },
    ],
    shapes: {
      globals: [
        {
          name: "cube",
          display_name: "Cube",
          category: "basic",
          count: 1200,
          request_count: 5,
          source: "builtin",
          svg_front: square("#10b981"),
          svg_side: square("#3b82f6"),
          svg_top: square("#f59e0b"),
        },
        { name: "torus", count: 800, request_count: 0, source: "", svg_front: square("#a855f7") },
      ],
      user_only: [{ name: "user-star", count: 64, request_count: 2, source: "user", svg_front: HOSTILE_SVG }],
    },
    ab: [
      { experiment: "hero_copy", variant: "a", impressions: 1000, clicks: 50, ctr: 5 },
      { experiment: "cta_color", variant: "green", impressions: 500, clicks: 30, ctr: 6 },
      { experiment: "hero_copy", variant: "b", impressions: 1000, clicks: 72, ctr: 7.2 },
      { experiment: "cta_color", variant: "blue", impressions: 500, clicks: 30, ctr: 6 },
      { experiment: "pricing", variant: "only", impressions: 10, clicks: 13, ctr: 130 },
    ],
  };
}

const at = (now, age) => (age === null ? null : new Date(now - age).toISOString());

export function installAdmin(main) {
  main.admin = adminFixture();
  main.onReset(() => void (main.admin = adminFixture()));

  // Whatever the page believes about the user, only an admin session reaches "/admin/*".
  main.refuseWhen((request) => {
    if (!request.pathname.startsWith("/admin/")) return null;
    const session = main.sessionOf(request);
    if (!session) return unauthorizedAnswer();
    return session.admin ? null : { status: 403, body: { error: "forbidden" } };
  });

  const answer = (read) => () => ({ status: 200, body: read(Date.now()) });
  main.route(
    "GET",
    "/admin/stats",
    answer(() => main.admin.stats),
  );
  main.route(
    "GET",
    "/admin/users",
    answer((now) =>
      main.admin.users.map((u) => ({ ...u, created_at: at(now, u.created_at), last_seen: at(now, u.last_seen) })),
    ),
  );
  main.route(
    "GET",
    "/admin/sessions",
    answer((now) =>
      main.admin.sessions.map((s) => ({ ...s, first_seen: at(now, s.first_seen), last_seen: at(now, s.last_seen) })),
    ),
  );
  main.route(
    "GET",
    "/admin/events",
    answer((now) => main.admin.events.slice(0, 200).map((e) => ({ ...e, created_at: at(now, e.created_at) }))),
  );
  main.route(
    "GET",
    "/admin/shapes/catalog",
    answer(() => main.admin.shapes),
  );
  main.route(
    "GET",
    "/admin/ab",
    answer(() => main.admin.ab),
  );
}
