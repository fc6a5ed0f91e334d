// The connections area: the providers' authorize addresses, a local authorize
// page per flow that sends the browser back with a code (or a refusal), the
// code exchange bound to the flow's state and user, statuses, disconnects,
// and the bank link with its hosted page and public tokens.
import { randomBytes } from "node:crypto";
import { badRequest, queryOf } from "./core.mjs";

export const CONNECT_PROVIDERS = [
  "google",
  "notion",
  "microsoft",
  "linear",
  "github",
  "slack",
  "todoist",
  "spotify",
  "strava",
];
const CALLBACK_PROVIDERS = new Set([...CONNECT_PROVIDERS, "gmail", "drive"]);
const token = (prefix) => `${prefix}-${randomBytes(9).toString("hex")}`;
const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(title, links) {
  const body = links.map(([label, href]) => `<p><a href="${escapeHtml(href)}">${escapeHtml(label)}</a></p>`).join("");
  return {
    status: 200,
    headers: { "Content-Type": "text/html; charset=utf-8" },
    body: `<!doctype html><html lang="en"><head><title>${escapeHtml(title)}</title></head><body><main><h1>${escapeHtml(title)}</h1>${body}</main></body></html>`,
  };
}

function freshConnect() {
  return {
    /** state -> {user, provider, redirect}: flows whose authorize address was handed out. */
    flows: new Map(),
    /** code -> {user, provider, state}: codes the authorize page issued, each usable once. */
    codes: new Map(),
    /** user -> provider -> status reply. */
    connections: new Map(),
    /** link token -> user; public token -> user. */
    linkTokens: new Map(),
    publicTokens: new Map(),
    banks: new Set(),
    /** Where flows return when the request names no origin (a test's own fetch). */
    returnOrigin: "http://localhost:3000",
    /** The origin of the desktop program's pages. */
    programOrigin: "app://localhost",
    /** Providers that the service hands out no address for. */
    unavailable: new Set(),
  };
}

export function installConnect(main) {
  main.connect = freshConnect();
  main.onReset(() => {
    main.connect = freshConnect();
    installPatterns();
  });
  const connectionsOf = (user) => {
    let map = main.connect.connections.get(user);
    if (!map) main.connect.connections.set(user, (map = new Map()));
    return map;
  };
  /** Marks a provider connected for a user, with the status reply the service gives. */
  main.connectProvider = (user, provider, status = {}) =>
    connectionsOf(user).set(provider, { connected: true, ...status });
  main.connectionsOf = connectionsOf;

  main.route(
    "GET",
    "/integrations/oauth-urls",
    main.signedIn((req, user) => {
      // The flow returns to the page that asked, as the real service's registered redirect would;
      // the desktop program's pages are out of a browser's reach, so it gets its own link scheme.
      const origin = req.headers.origin ?? main.connect.returnOrigin;
      const back = origin === main.connect.programOrigin ? "orva://connect" : `${origin}/connect`;
      const map = {};
      for (const provider of CONNECT_PROVIDERS) {
        if (main.connect.unavailable.has(provider)) continue;
        const state = token("st");
        const redirect = `${back}/${provider}`;
        main.connect.flows.set(state, { user, provider, redirect });
        const query = new URLSearchParams({ provider, state, redirect_uri: redirect });
        map[provider] = `${main.url}/oauth/authorize?${query}`;
      }
      return { status: 200, body: map };
    }),
  );

  // The provider's own page: Allow sends a fresh code with the state back, Deny a refusal.
  main.route("GET", "/oauth/authorize", (req) => {
    const query = queryOf(req);
    const flow = main.connect.flows.get(query.get("state") ?? "");
    if (!flow || flow.provider !== query.get("provider") || flow.redirect !== query.get("redirect_uri")) {
      return { status: 400, body: "unknown authorization request" };
    }
    const state = query.get("state");
    const code = token("code");
    main.connect.codes.set(code, { user: flow.user, provider: flow.provider, state });
    return page(`Authorize ${flow.provider}`, [
      ["Allow", `${flow.redirect}?${new URLSearchParams({ code, state })}`],
      ["Deny", `${flow.redirect}?${new URLSearchParams({ error: "access_denied", state })}`],
    ]);
  });

  // Patterns go with every reset: installed again there.
  const installPatterns = () => {
    main.routePattern(
      "GET",
      /^\/integrations\/([^/]+)\/status$/,
      main.signedIn((req, user) => ({
        status: 200,
        body: connectionsOf(user).get(req.params[0]) ?? { connected: false },
      })),
    );
    main.routePattern(
      "DELETE",
      /^\/integrations\/([^/]+)\/disconnect$/,
      main.signedIn((req, user) => {
        connectionsOf(user).delete(req.params[0]);
        return { status: 200, body: { ok: true } };
      }),
    );

    // The code exchange: the code must be one the authorize page issued to this user for this
    // provider, unused, and come back with the state it went out with.
    main.routePattern(
      "POST",
      /^\/connect\/([^/]+)$/,
      main.signedIn((req, user) => {
        const provider = req.params[0];
        if (provider === "plaid") {
          const linkToken = token("link");
          main.connect.linkTokens.set(linkToken, user);
          return { status: 200, body: { link_token: linkToken } };
        }
        if (!CALLBACK_PROVIDERS.has(provider)) return { status: 404, body: { error: "unknown provider" } };
        const { code, state } = req.json ?? {};
        const issued = typeof code === "string" ? main.connect.codes.get(code) : undefined;
        if (!issued || issued.user !== user || issued.provider !== provider) return badRequest("invalid code");
        if (issued.state !== state) return badRequest("state mismatch");
        main.connect.codes.delete(code);
        main.connect.flows.delete(state);
        main.connectProvider(user, provider, { login: `${user}@${provider}` });
        return { status: 200, body: { ok: true } };
      }),
    );
  };
  installPatterns();

  // The bank link's hosted page: a link token of a signed-in user gives a public token back.
  main.route("GET", "/link/v2/stable/link.html", (req) => {
    const query = queryOf(req);
    const user = main.connect.linkTokens.get(query.get("token") ?? "");
    const redirect = query.get("redirect_uri") ?? "";
    if (!user || !/^https?:\/\//.test(redirect)) return { status: 400, body: "unknown link token" };
    const publicToken = token("public");
    main.connect.publicTokens.set(publicToken, user);
    return page("Link your bank", [["Link bank", `${redirect}?public_token=${encodeURIComponent(publicToken)}`]]);
  });
  main.route(
    "GET",
    "/connect/plaid",
    main.signedIn((req, user) => {
      const publicToken = queryOf(req).get("public_token") ?? "";
      if (main.connect.publicTokens.get(publicToken) !== user) return badRequest("invalid public token");
      main.connect.publicTokens.delete(publicToken);
      main.connect.banks.add(user);
      return { status: 200, body: { ok: true } };
    }),
  );
}
