// Local stand-ins of the main remote service and of the sister identity
// service, for tests only. Both listen on 127.0.0.1 with a free port.
//
//   const standIn = await startStandIn();
//   standIn.main.url              // "http://127.0.0.1:PORT"
//   standIn.main.issueTokens()    // a fresh { access_token, refresh_token }
//   standIn.main.script("POST", "/auth/refresh", { status: 500 })  // next answer only
//   const gate = standIn.main.hold("POST", "/auth/refresh")        // park requests
//   standIn.main.route("GET", "/user/prefs", (req) => ({ status: 200, body: {} }))
//   standIn.main.requests         // every request seen, in order
//   standIn.main.talk = { lines: [{ text: "Hi." }, "data: [DONE]"], cut: "byte" }  // the talk stream
//   standIn.main.uploadSeconds = { min: 2, max: 4 }  // a transcription body's length
//   await standIn.close()
//
// Run directly (`node test-support/stand-in-server.mjs`) it prints one JSON
// line {"main": URL, "velmi": URL} and serves until it is stopped.
import { createServer } from "node:http";
import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";

const ALLOWED_HEADERS = "authorization, content-type, x-device-fingerprint";

function base64url(text) {
  return Buffer.from(text).toString("base64url");
}

/** An unsigned JWT-shaped token carrying `exp`; the stand-in keeps the truth itself. */
export function makeJwt(claims) {
  return `${base64url(JSON.stringify({ alg: "none", typ: "JWT" }))}.${base64url(JSON.stringify(claims))}.stand-in`;
}

function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

class Service {
  constructor(name) {
    this.name = name;
    this.url = "";
    /** @type {Array<{method: string, path: string, pathname: string, headers: Record<string, string>, body: string, json: any}>} */
    this.requests = [];
    this.routes = new Map();
    this.patterns = [];
    this.scripts = new Map();
    this.holds = new Map();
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

  /** Parks matching requests until release(); `waiting` tells how many are parked. */
  hold(method, pathname) {
    const key = this.key(method, pathname);
    let release;
    const opened = new Promise((resolve) => (release = resolve));
    const gate = {
      waiting: 0,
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

  reset() {
    this.requests.length = 0;
    this.scripts.clear();
    for (const gate of this.holds.values()) gate.release();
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
    if (gate) {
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

/**
 * The form of a transcription upload: an encoded recording (WebM or Ogg, by
 * its magic) under its own type, or raw 16 kHz mono 32-bit float samples.
 */
export function describeUpload(req) {
  const type = req.headers["content-type"] ?? "";
  const bytes = req.bytes;
  if (/opus|webm|ogg/i.test(type)) {
    const webm = bytes.length >= 4 && bytes.readUInt32BE(0) === 0x1a45dfa3;
    const ogg = bytes.subarray(0, 4).toString("latin1") === "OggS";
    if (!webm && !ogg) return { ok: false, error: "not a WebM or Ogg recording" };
    return { ok: true, form: "encoded", container: webm ? "webm" : "ogg", type, bytes: bytes.length };
  }
  if (type !== "application/octet-stream") return { ok: false, error: `unexpected type ${type}` };
  if (bytes.length === 0 || bytes.length % 4 !== 0) return { ok: false, error: "not whole float samples" };
  let peak = 0;
  for (let i = 0; i < bytes.length; i += 4) {
    const v = bytes.readFloatLE(i);
    if (!Number.isFinite(v) || Math.abs(v) > 1.5) return { ok: false, error: "samples out of range" };
    peak = Math.max(peak, Math.abs(v));
  }
  return { ok: true, form: "samples", samples: bytes.length / 4, seconds: bytes.length / 4 / 16000, peak };
}

/** One "data: " line per event (objects as JSON; strings are lines as they stand), each ended by a line break. */
export function talkStreamBytes(lines) {
  const text = lines.map((l) => (typeof l === "string" ? l : `data: ${JSON.stringify(l)}`)).join("\n");
  return Buffer.from(`${text}\n`, "utf8");
}

/**
 * The bytes cut into network writes: "whole" (one write), "lines" (one per
 * line), "byte" (one byte each), a number (writes of that many bytes) or a
 * list of byte offsets to cut at (mid-character, mid-line: any offset).
 */
export function cutBytes(bytes, cut = "lines") {
  let offsets;
  if (cut === "whole") offsets = [];
  else if (cut === "byte") offsets = Array.from({ length: bytes.length - 1 }, (_, i) => i + 1);
  else if (typeof cut === "number")
    offsets = Array.from({ length: Math.ceil(bytes.length / cut) - 1 }, (_, i) => (i + 1) * cut);
  else if (Array.isArray(cut)) offsets = [...cut].sort((a, b) => a - b);
  else offsets = [...bytes.entries()].filter(([, b]) => b === 0x0a).map(([i]) => i + 1);
  const pieces = [];
  let from = 0;
  for (const at of [...offsets, bytes.length]) {
    if (at > from && at <= bytes.length) pieces.push(bytes.subarray(from, at));
    from = Math.max(from, at);
  }
  return pieces;
}

/** A streamed talk answer: the lines, cut as asked, written with a pause between writes. */
export function talkStreamAnswer(lines, cut = "lines", chunkDelayMs = 2) {
  return {
    status: 200,
    headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" },
    stream: cutBytes(talkStreamBytes(lines), cut),
    chunkDelayMs,
  };
}

const run = promisify(execFile);

/** Speech for a text as MP3 bytes, made with espeak-ng and lame. */
export async function speakToMp3(text) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "orva-tts-"));
  try {
    await run("espeak-ng", ["-w", path.join(dir, "s.wav"), text]);
    await run("lame", ["--quiet", path.join(dir, "s.wav"), path.join(dir, "s.mp3")]);
    return await readFile(path.join(dir, "s.mp3"));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** A small cloud for any shape word the service is asked to generate: a ring of 24 points. */
function generatedCloud() {
  const positions = [];
  for (let i = 0; i < 24; i++) {
    const a = (i / 24) * Math.PI * 2;
    positions.push(Math.cos(a), Math.sin(a), 0);
  }
  return positions;
}

const DEFAULT_TALK_LINES = Object.freeze([{ text: "Hello there. " }, { text: "How can I help?" }, "data: [DONE]"]);

const unauthorizedAnswer = () => ({ status: 401, body: { error: "unauthorized" } });

/** The main service: sessions with expiring access tokens and single-use refresh tokens. */
class MainService extends Service {
  constructor() {
    super("main");
    this.sessions = new Map(); // access token -> { exp, user }
    this.refreshTokens = new Map(); // refresh token -> user
    this.account = { has_name: false, first_name: "", user_region: "" };
    this.memory = new Map(); // user -> what the memory endpoints keep
    this.lastStamp = 0;
    /** The shape catalogue, and the clouds its entries name ({word: positions}). */
    this.shapeCatalog = [{ name: "butterfly" }];
    this.shapeClouds = { butterfly: [0, 0, 0, 1, 1, 0, -1, 1, 0] };
    /** What the transcription endpoints answer for a well-formed body. */
    this.transcript = "hello there";
    /** What "/talk" and "/talk-free" stream, and how the bytes are cut. */
    this.talk = { lines: DEFAULT_TALK_LINES, cut: "lines" };
    /** MP3 bytes the speech endpoints answer; null speaks each text with espeak-ng (kept per text). */
    this.speechAudio = null;
    this.spoken = new Map();
    /** What GET /stt-key answers a signed-in request. */
    this.sttKey = "stand-in-stt-key";
    /** The length a raw-samples body must have, {min, max} in seconds, or null for any. */
    this.uploadSeconds = null;
    this.installDefaults();
    this.installMemory();
  }

  /** The memory kept for one user (created empty on first use). */
  memoryOf(user) {
    let m = this.memory.get(user);
    if (!m) {
      m = { context: new Map(), turns: [], graph: null, conversations: [], documents: [], nextId: 1 };
      this.memory.set(user, m);
    }
    return m;
  }

  // Server time, strictly increasing, so entries written one after another never tie.
  stamp() {
    this.lastStamp = Math.max(Date.now(), this.lastStamp + 1);
    return new Date(this.lastStamp).toISOString();
  }

  // A test's own answers for the memory endpoints end with the test.
  reset() {
    super.reset();
    this.transcript = "hello there";
    this.talk = { lines: DEFAULT_TALK_LINES, cut: "lines" };
    this.speechAudio = null;
    this.sttKey = "stand-in-stt-key";
    this.uploadSeconds = null;
    this.memory.clear();
    this.patterns = [];
    this.installMemory();
  }

  // The memory, sync, conversation and document endpoints, each for the bearer's user only.
  installMemory() {
    const unauthorized = { status: 401, body: { error: "unauthorized" } };
    const signedIn = (handler) => (req) => {
      const session = this.sessionOf(req);
      return session ? handler(req, this.memoryOf(session.user)) : unauthorized;
    };
    const bad = (error) => ({ status: 400, body: { error } });

    // Context entries per device and key; a pull answers every device's.
    this.route(
      "POST",
      "/sync/context",
      signedIn((req, m) => {
        const { device_id: device, entries } = req.json ?? {};
        if (typeof device !== "string" || !Array.isArray(entries)) return bad("device_id and entries required");
        for (const e of entries) {
          if (typeof e?.key !== "string" || typeof e?.value !== "string") return bad("entries need key and value");
        }
        for (const e of entries)
          m.context.set(`${device}\n${e.key}`, { key: e.key, value: e.value, updated_at: this.stamp() });
        return { status: 200, body: { ok: true } };
      }),
    );
    this.route(
      "GET",
      "/sync/context",
      signedIn((_req, m) => ({ status: 200, body: { entries: [...m.context.values()] } })),
    );

    // Turns in ascending turn_at; `since` is exclusive.
    this.route(
      "POST",
      "/sync/conversations",
      signedIn((req, m) => {
        const turns = req.json?.turns;
        if (!Array.isArray(turns)) return bad("turns required");
        for (const t of turns) {
          if (typeof t?.device_id !== "string" || typeof t?.turn_at !== "string")
            return bad("device_id and turn_at required");
        }
        for (const t of turns) {
          const at = m.turns.findIndex((s) => s.device_id === t.device_id && s.turn_at === t.turn_at);
          const turn = {
            device_id: t.device_id,
            turn_at: t.turn_at,
            user_message: String(t.user_message ?? ""),
            assistant_message: String(t.assistant_message ?? ""),
          };
          if (at >= 0) m.turns[at] = turn;
          else m.turns.push(turn);
        }
        m.turns.sort((a, b) => Date.parse(a.turn_at) - Date.parse(b.turn_at));
        return { status: 200, body: { accepted: turns.length } };
      }),
    );
    this.route(
      "GET",
      "/sync/conversations",
      signedIn((req, m) => {
        const query = new URL(req.path, "http://stand-in").searchParams;
        const since = query.get("since");
        const limit = Number(query.get("limit") ?? 200);
        const after = since === null ? -Infinity : Date.parse(since);
        return { status: 200, body: { turns: m.turns.filter((t) => Date.parse(t.turn_at) > after).slice(0, limit) } };
      }),
    );

    // The whole-graph exchange: the last push is what a pull answers.
    this.route(
      "POST",
      "/sync/context/push",
      signedIn((req, m) => {
        const { embeddings = [], entities = [], relationships = [] } = req.json ?? {};
        m.graph = { embeddings, entities, relationships };
        return { status: 200, body: { ok: true } };
      }),
    );
    this.route(
      "GET",
      "/sync/context/pull",
      signedIn((_req, m) => ({
        status: 200,
        body: m.graph ?? { embeddings: [], entities: [], relationships: [] },
      })),
    );

    // Extraction and reflection: nothing found unless a test scripts the answer.
    this.route(
      "POST",
      "/memory/extract",
      signedIn(() => ({ status: 200, body: { entities: [], relationships: [], deletions: [] } })),
    );
    this.route(
      "POST",
      "/memory/reflect",
      signedIn(() => ({ status: 200, body: { personaAddendum: "" } })),
    );

    // The conversation store.
    const findConversation = (m, id) => m.conversations.find((c) => c.id === id);
    const newConversation = (m, title) => {
      const c = { id: `conv-${m.nextId++}`, title: String(title ?? ""), created_at: this.stamp(), turns: [] };
      m.conversations.push(c);
      return c;
    };
    const summary = ({ turns: _turns, ...c }) => c;
    this.route(
      "GET",
      "/conversations",
      signedIn((req, m) => {
        const limit = Number(new URL(req.path, "http://stand-in").searchParams.get("limit") ?? 20);
        return { status: 200, body: { conversations: m.conversations.slice(-limit).reverse().map(summary) } };
      }),
    );
    this.route(
      "POST",
      "/conversations",
      signedIn((req, m) => ({ status: 200, body: summary(newConversation(m, req.json?.title)) })),
    );
    this.route(
      "POST",
      "/conversations/get-or-create",
      signedIn((req, m) => {
        const title = String(req.json?.title ?? "");
        return {
          status: 200,
          body: summary(m.conversations.find((c) => c.title === title) ?? newConversation(m, title)),
        };
      }),
    );
    this.routePattern(
      "GET",
      /^\/conversations\/([^/]+)\/turns$/,
      signedIn((req, m) => {
        const c = findConversation(m, req.params[0]);
        if (!c) return { status: 404, body: { error: "no such conversation" } };
        const query = new URL(req.path, "http://stand-in").searchParams;
        const after = query.get("after");
        let turns = after === null ? c.turns : c.turns.slice(c.turns.findIndex((t) => t.id === after) + 1);
        if (query.get("limit") !== null) turns = turns.slice(0, Number(query.get("limit")));
        return { status: 200, body: { turns } };
      }),
    );
    this.routePattern(
      "POST",
      /^\/conversations\/([^/]+)\/turns$/,
      signedIn((req, m) => {
        const c = findConversation(m, req.params[0]);
        if (!c) return { status: 404, body: { error: "no such conversation" } };
        const { role, content } = req.json ?? {};
        if (typeof role !== "string" || typeof content !== "string") return bad("role and content required");
        const turn = { id: `turn-${m.nextId++}`, role, content, created_at: this.stamp() };
        c.turns.push(turn);
        return { status: 200, body: turn };
      }),
    );

    // Documents: the server assigns ids.
    this.route(
      "GET",
      "/documents",
      signedIn((_req, m) => ({
        status: 200,
        body: m.documents.map(({ id, title, doc_type }) => ({ id, title, doc_type })),
      })),
    );
    this.route(
      "POST",
      "/documents",
      signedIn((req, m) => {
        const { title, doc_type, content } = req.json ?? {};
        if (typeof title !== "string" || typeof content !== "string") return bad("title and content required");
        const doc = { id: `srv-${m.nextId++}`, title, doc_type: doc_type ?? "document", content };
        m.documents.push(doc);
        return { status: 200, body: { id: doc.id } };
      }),
    );
    this.routePattern(
      "GET",
      /^\/documents\/([^/]+)$/,
      signedIn((req, m) => {
        const doc = m.documents.find((d) => d.id === req.params[0]);
        return doc ? { status: 200, body: doc } : { status: 404, body: { error: "no such document" } };
      }),
    );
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

  // Whatever the page believes about the user, only an admin session reaches "/admin/*".
  refuse(request) {
    if (!request.pathname.startsWith("/admin/")) return null;
    return this.sessionOf(request)?.admin ? null : { status: 403, body: { error: "forbidden" } };
  }

  expire(accessToken) {
    this.sessions.delete(accessToken);
  }

  installDefaults() {
    this.route("POST", "/auth/refresh", (req) => {
      const token = req.json?.refresh_token;
      const user = typeof token === "string" ? this.refreshTokens.get(token) : undefined;
      if (!user) return { status: 401, body: { error: "invalid refresh token" } };
      this.refreshTokens.delete(token); // single use: a second presentation is refused
      return { status: 200, body: this.issueTokens({ user }) };
    });
    this.route("POST", "/events", () => ({ status: 204 }));
    this.route("GET", "/admin/stats", () => ({ status: 200, body: { users: 1 } }));
    this.route("GET", "/shapes/catalog", (req) => {
      if (!this.sessionOf(req)) return { status: 401, body: { error: "unauthorized" } };
      const name = new URL(req.path, "http://stand-in").searchParams.get("name");
      if (name === null) return { status: 200, body: { shapes: this.shapeCatalog } };
      const positions = this.shapeClouds[name];
      return positions ? { status: 200, body: { positions } } : { status: 404, body: { error: "unknown shape" } };
    });
    const transcribe = (req) => {
      const upload = describeUpload(req);
      req.upload = upload;
      if (!upload.ok) return { status: 400, body: { error: upload.error } };
      const range = this.uploadSeconds;
      if (range && upload.form === "samples" && !(upload.seconds >= range.min && upload.seconds <= range.max)) {
        return { status: 400, body: { error: `${upload.seconds} s of samples, not ${range.min} to ${range.max}` } };
      }
      return { status: 200, body: { text: this.transcript } };
    };
    this.route("POST", "/transcribe", (req) =>
      this.sessionOf(req) ? transcribe(req) : { status: 401, body: { error: "unauthorized" } },
    );
    this.route("POST", "/transcribe-free", transcribe);

    // The talk stream: the request must carry its messages.
    const talk = (req) => {
      if (!Array.isArray(req.json?.messages)) return { status: 400, body: { error: "messages required" } };
      return talkStreamAnswer(this.talk.lines, this.talk.cut, this.talk.chunkDelayMs);
    };
    this.route("POST", "/talk", (req) => (this.sessionOf(req) ? talk(req) : unauthorizedAnswer()));
    this.route("POST", "/talk-free", talk);

    // Speech: the answer is MP3 bytes.
    const speak = async (req) => {
      const text = req.json?.text;
      if (typeof text !== "string" || text.trim() === "") return { status: 400, body: { error: "text required" } };
      let audio = this.speechAudio;
      if (!audio) {
        audio = this.spoken.get(text) ?? (await speakToMp3(text));
        this.spoken.set(text, audio);
      }
      return { status: 200, body: audio, headers: { "Content-Type": "audio/mpeg" } };
    };
    this.route("POST", "/tts", (req) => (this.sessionOf(req) ? speak(req) : unauthorizedAnswer()));
    this.route("POST", "/tts-free", speak);

    this.route("GET", "/shapes/generate", (req) => {
      const name = new URL(req.path, "http://stand-in").searchParams.get("name");
      if (!name) return { status: 400, body: { error: "name required" } };
      return { status: 200, body: { positions: this.shapeClouds[name] ?? generatedCloud() } };
    });
    this.route("POST", "/push/notify", (req) => {
      const { body, endpoint } = req.json ?? {};
      if (typeof body !== "string" || typeof endpoint !== "string") {
        return { status: 400, body: { error: "body and endpoint required" } };
      }
      return { status: 200, body: { ok: true } };
    });
    // The speech-service key, and the notes the service writes from a meeting's transcript.
    this.route("GET", "/stt-key", (req) =>
      this.sessionOf(req)
        ? { status: 200, body: { key: this.sttKey } }
        : { status: 401, body: { error: "unauthorized" } },
    );
    this.route("POST", "/meeting-notes", (req) => {
      if (!this.sessionOf(req)) return { status: 401, body: { error: "unauthorized" } };
      const transcript = req.json?.transcript;
      if (typeof transcript !== "string") return { status: 400, body: { error: "transcript required" } };
      return { status: 200, body: { combined: `## Notes\n\n${transcript.trim()}`, title: "Meeting notes" } };
    });
    this.route("GET", "/user/me", (req) =>
      this.sessionOf(req) ? { status: 200, body: this.account } : { status: 401, body: { error: "unauthorized" } },
    );
  }
}

/** The sister identity service: sign-in exchange, its own users and permits. */
class VelmiService extends Service {
  constructor() {
    super("velmi");
    this.route("POST", "/auth/firebase-login", (req) =>
      typeof req.json?.token === "string" && req.json.token
        ? {
            status: 200,
            body: { token: `velmi-${randomBytes(8).toString("hex")}`, user: { first_name: req.json.firstName ?? "" } },
          }
        : { status: 400, body: { error: "missing id token" } },
    );
    const echo = (req) => ({ status: 200, body: { path: req.path, authorized: Boolean(req.headers.authorization) } });
    this.route("GET", "/users/me", echo);
    this.route("POST", "/permits", echo);
    this.route("GET", "/permits/applications", echo);
  }
}

export async function startStandIn() {
  const main = await new MainService().listen();
  const velmi = await new VelmiService().listen();
  return {
    main,
    velmi,
    reset() {
      main.reset();
      velmi.reset();
    },
    close: () => Promise.all([main.close(), velmi.close()]).then(() => {}),
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const standIn = await startStandIn();
  process.stdout.write(`${JSON.stringify({ main: standIn.main.url, velmi: standIn.velmi.url })}\n`);
  const stop = () => void standIn.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
