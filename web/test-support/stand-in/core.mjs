// The shared core of the stand-ins: one HTTP service with its route table,
// request log, one-shot scripts and holds, and the main service's sessions.
// The service areas (auth.mjs, talk.mjs, ...) install their routes on it.
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";

const ALLOWED_HEADERS = "authorization, content-type, x-device-fingerprint";

function base64url(text) {
  return Buffer.from(text).toString("base64url");
}

/** An unsigned JWT-shaped token carrying `exp`; the stand-in keeps the truth itself. */
export function makeJwt(claims) {
  return `${base64url(JSON.stringify({ alg: "none", typ: "JWT" }))}.${base64url(JSON.stringify(claims))}.stand-in`;
}

export function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

export const unauthorizedAnswer = () => ({ status: 401, body: { error: "unauthorized" } });
export const badRequest = (error) => ({ status: 400, body: { error } });

/** The query of a request, parsed. */
export const queryOf = (req) => new URL(req.path, "http://stand-in").searchParams;

export class Service {
  constructor(name) {
    this.name = name;
    this.url = "";
    /** @type {Array<{method: string, path: string, pathname: string, headers: Record<string, string>, body: string, json: any}>} */
    this.requests = [];
    this.routes = new Map();
    this.patterns = [];
    this.scripts = new Map();
    this.holds = new Map();
    this.resetHooks = [];
    this.server = createServer((req, res) => void this.handle(req, res));
  }

  key(method, pathname) {
    return `${method.toUpperCase()} ${pathname}`;
  }

  /** Installs (or replaces) the handler of one endpoint. */
  route(method, pathname, handler) {
    this.routes.set(this.key(method, pathname), handler);
    return this;
  }

  /** Installs the handler of every path the pattern matches; its groups are request.params. */
  routePattern(method, pattern, handler) {
    this.patterns.push({ method: method.toUpperCase(), pattern, handler });
    return this;
  }

  /** Queues one-shot answers, served before the endpoint's handler. */
  script(method, pathname, ...responses) {
    const key = this.key(method, pathname);
    const queue = this.scripts.get(key) ?? [];
    queue.push(...responses);
    this.scripts.set(key, queue);
    return this;
  }

  /**
   * Parks matching requests until release(); `waiting` tells how many are parked. With `first`,
   * only the first one is parked and later ones are answered at once.
   */
  hold(method, pathname, { first = false } = {}) {
    const key = this.key(method, pathname);
    let release;
    const opened = new Promise((resolve) => (release = resolve));
    const gate = {
      waiting: 0,
      first,
      opened,
      release: () => {
        this.holds.delete(key);
        release();
      },
    };
    this.holds.set(key, gate);
    return gate;
  }

  /** The requests made to one endpoint. */
  calls(method, pathname) {
    return this.requests.filter((r) => r.method === method.toUpperCase() && r.pathname === pathname);
  }

  /** An answer that stands before any route or script, or null. */
  refuse(_request) {
    return null;
  }

  /** Runs `hook` on every reset, after the patterns are dropped: an area restores its state and patterns there. */
  onReset(hook) {
    this.resetHooks.push(hook);
    return this;
  }

  reset() {
    this.requests.length = 0;
    this.scripts.clear();
    for (const gate of this.holds.values()) gate.release();
    this.patterns = [];
    for (const hook of this.resetHooks) hook(this);
  }

  async handle(req, res) {
    const origin = req.headers.origin ?? "*";
    const cors = {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Headers": ALLOWED_HEADERS,
      "Access-Control-Allow-Methods": "GET, POST, PATCH, PUT, DELETE, OPTIONS",
      Vary: "Origin",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors).end();
      return;
    }
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const bytes = Buffer.concat(chunks);
    const body = bytes.toString("utf8");
    const url = new URL(req.url ?? "/", "http://stand-in");
    let json;
    try {
      json = body ? JSON.parse(body) : undefined;
    } catch {
      json = undefined;
    }
    const headers = Object.fromEntries(
      Object.entries(req.headers).map(([k, v]) => [k.toLowerCase(), Array.isArray(v) ? v.join(", ") : String(v)]),
    );
    const request = {
      method: req.method ?? "GET",
      path: url.pathname + url.search,
      pathname: url.pathname,
      headers,
      body,
      bytes,
      json,
    };
    this.requests.push(request);

    const key = this.key(request.method, request.pathname);
    const gate = this.holds.get(key);
    if (gate && !(gate.first && gate.waiting > 0)) {
      gate.waiting++;
      await gate.opened;
    }

    const queue = this.scripts.get(key);
    let answer = this.refuse(request);
    if (answer) {
      // refused before any script or route
    } else if (queue && queue.length > 0) {
      answer = queue.shift();
    } else {
      let handler = this.routes.get(key);
      if (!handler) {
        for (const p of this.patterns) {
          const m = p.method === request.method ? p.pattern.exec(request.pathname) : null;
          if (m) {
            request.params = m.slice(1).map(decodeURIComponent);
            handler = p.handler;
            break;
          }
        }
      }
      answer = handler ? await handler(request, this) : { status: 404, body: { error: "not found" } };
    }
    if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
    if (answer.drop) {
      req.socket.destroy();
      return;
    }
    const status = answer.status ?? 200;
    if (answer.stream) {
      res.writeHead(status, { ...cors, ...(answer.headers ?? {}) });
      res.flushHeaders();
      for (const piece of answer.stream) {
        if (res.destroyed) return;
        res.write(piece);
        await new Promise((r) => setTimeout(r, answer.chunkDelayMs ?? 2));
      }
      if (answer.holdOpen) await answer.holdOpen;
      res.end();
      return;
    }
    if (Buffer.isBuffer(answer.body)) {
      res.writeHead(status, { ...cors, "Content-Type": "application/octet-stream", ...(answer.headers ?? {}) });
      res.end(answer.body);
      return;
    }
    const payload =
      answer.body === undefined ? "" : typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
    const type = typeof answer.body === "string" ? "text/plain; charset=utf-8" : "application/json";
    res.writeHead(status, { ...cors, ...(payload ? { "Content-Type": type } : {}), ...(answer.headers ?? {}) });
    res.end(status === 204 || status === 304 ? undefined : payload);
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(0, "127.0.0.1", () => {
        const address = this.server.address();
        this.url = `http://127.0.0.1:${address.port}`;
        resolve(this);
      });
    });
  }

  close() {
    for (const gate of this.holds.values()) gate.release();
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

/** The main service's core: sessions with expiring access tokens and single-use refresh tokens. */
export class MainService extends Service {
  constructor() {
    super("main");
    this.sessions = new Map(); // access token -> { exp, user, admin }
    this.refreshTokens = new Map(); // refresh token -> user
    this.lastStamp = 0;
    this.refusals = [];
  }

  // Server time, strictly increasing, so entries written one after another never tie.
  stamp() {
    this.lastStamp = Math.max(Date.now(), this.lastStamp + 1);
    return new Date(this.lastStamp).toISOString();
  }

  issueTokens({ expiresIn = 3600, user = "user-1", admin = false } = {}) {
    const exp = nowSeconds() + expiresIn;
    const access = makeJwt({ sub: user, exp, jti: randomBytes(6).toString("hex") });
    const refresh = `rt-${randomBytes(12).toString("hex")}`;
    this.sessions.set(access, { exp, user, admin });
    this.refreshTokens.set(refresh, user);
    return { access_token: access, refresh_token: refresh };
  }

  /** The session behind a request's bearer token, or null when absent, unknown or expired. */
  sessionOf(request) {
    const match = /^Bearer (.+)$/i.exec(request.headers.authorization ?? "");
    const session = match ? this.sessions.get(match[1]) : undefined;
    return session && session.exp > nowSeconds() ? session : null;
  }

  /** Wraps a handler so it runs only for a signed-in request, with the session's user. */
  signedIn(handler) {
    return (req) => {
      const session = this.sessionOf(req);
      return session ? handler(req, session.user, session) : unauthorizedAnswer();
    };
  }

  /** Adds a check that may answer a request before any route or script (an area's access rule). */
  refuseWhen(check) {
    this.refusals.push(check);
    return this;
  }

  refuse(request) {
    for (const check of this.refusals) {
      const answer = check(request);
      if (answer) return answer;
    }
    return null;
  }

  expire(accessToken) {
    this.sessions.delete(accessToken);
  }
}
