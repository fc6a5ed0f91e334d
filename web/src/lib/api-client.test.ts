import { countStorageEvents, useStandIn } from "../../test-support/stand-in.ts";

type Api = typeof import("./api-client.ts");
type Tokens = typeof import("./token-store.ts");

const { standIn, ready } = useStandIn();
let api: Api;
let tokens: Tokens;

beforeAll(async () => {
  await ready;
  api = await import("./api-client.ts");
  tokens = await import("./token-store.ts");
});

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  // A protected endpoint of the main service.
  const main = standIn().main;
  main.route("GET", "/user/prefs", (req) =>
    main.sessionOf(req) ? { status: 200, body: { theme: "dark" } } : { status: 401, body: { error: "expired" } },
  );
});

/** A signed-in user whose near-expiry access token the service no longer accepts. */
function signInWithStaleAccess(): { refresh: string } {
  const pair = standIn().main.issueTokens({ expiresIn: 100 });
  standIn().main.expire(pair.access_token);
  tokens.storeTokens(pair.access_token, pair.refresh_token);
  return { refresh: pair.refresh_token };
}

const bearerOf = (r: { headers: Record<string, string> }) => r.headers.authorization;

describe("path mapping", () => {
  it.each([
    ["/api/user/prefs", "main", "/user/prefs"],
    ["/stt-key", "main", "/stt-key"],
    ["/api/permits", "main", "/permits"],
    ["/api/permits/apply?type=event", "velmi", "/permits?type=event"],
    ["/api/permits/applications", "velmi", "/permits/applications"],
    ["/api/permits/verify/P-42", "velmi", "/permits/verify/P-42"],
    ["/api/public/stats?c=jm", "velmi", "/public/stats?c=jm"],
    ["/api/users/me", "velmi", "/users/me"],
  ] as const)("%s goes to the %s service as %s", async (path, service, expected) => {
    await api.apiFetch(path);
    const seen = standIn()[service].requests.map((r) => r.path);
    expect(seen).toEqual([expected]);
  });
});

describe("renewal on 401", () => {
  it("refreshes once and retries with the new token", async () => {
    const { refresh } = signInWithStaleAccess();
    const response = await api.apiFetch("/api/user/prefs");
    expect(response.status).toBe(200);
    const main = standIn().main;
    expect(main.calls("POST", "/auth/refresh").map((r) => r.json)).toEqual([{ refresh_token: refresh }]);
    expect(main.calls("POST", "/auth/refresh")[0]!.headers.authorization).toBeUndefined();
    const [first, retry] = main.calls("GET", "/user/prefs");
    expect(bearerOf(retry!)).toBe(`Bearer ${tokens.getAccessToken()}`);
    expect(bearerOf(first!)).not.toBe(bearerOf(retry!));
    expect(localStorage.getItem("orva_refresh_token")).not.toBe(refresh);
  });

  it("shares one refresh among concurrent 401s and the proactive road", async () => {
    signInWithStaleAccess();
    const main = standIn().main;
    const gate = main.hold("POST", "/auth/refresh");
    const calls = [api.apiFetch("/api/user/prefs"), api.apiFetch("/api/user/prefs"), api.apiFetch("/api/user/prefs")];
    await vi.waitFor(() => expect(main.calls("GET", "/user/prefs")).toHaveLength(3));
    await vi.waitFor(() => expect(gate.waiting).toBe(1));
    // The stale token is 100 s from expiry, so the proactive road wants a renewal too.
    const proactive = tokens.ensureFreshToken();
    gate.release();

    const statuses = (await Promise.all(calls)).map((r) => r.status);
    const fresh = await proactive;
    expect(statuses).toEqual([200, 200, 200]);
    expect(main.calls("POST", "/auth/refresh")).toHaveLength(1);
    const retries = main.calls("GET", "/user/prefs").slice(3);
    expect(retries.map(bearerOf)).toEqual(Array(3).fill(`Bearer ${fresh}`));
    expect(tokens.getAccessToken()).toBe(fresh);
  });

  it.each([400, 401, 403])("a refusal (%i) signs out and hands back the first 401", async (status) => {
    signInWithStaleAccess();
    localStorage.setItem("velmi_token", "v-1");
    standIn().main.script("POST", "/auth/refresh", { status, body: { error: "refused" } });
    const events = countStorageEvents();
    const response = await api.apiFetch("/api/user/prefs");
    events.stop();

    expect(response.status).toBe(401);
    expect(await response.json()).toEqual({ error: "expired" });
    expect(["orva_token", "orva_refresh_token", "velmi_token"].map((k) => localStorage.getItem(k))).toEqual([
      null,
      null,
      null,
    ]);
    expect(document.cookie).not.toContain("orva_token=");
    expect(events.count()).toBe(1);
    expect(standIn().main.calls("GET", "/user/prefs")).toHaveLength(1);
  });

  it.each([
    ["a server error", { status: 500, body: "boom" }],
    ["an unavailable service", { status: 503 }],
    ["a dropped connection", { drop: true }],
    ["a reply that is not JSON", { status: 200, body: "<html>" }],
  ])("%s keeps the tokens and hands back the first 401", async (_, answer) => {
    const { refresh } = signInWithStaleAccess();
    const access = tokens.getAccessToken();
    standIn().main.script("POST", "/auth/refresh", answer);
    const events = countStorageEvents();
    const response = await api.apiFetch("/api/user/prefs");
    events.stop();

    expect(response.status).toBe(401);
    expect(tokens.getAccessToken()).toBe(access);
    expect(localStorage.getItem("orva_refresh_token")).toBe(refresh);
    expect(events.count()).toBe(0);
  });

  it("without a refresh token returns the 401 at once and keeps the access token", async () => {
    localStorage.setItem("orva_token", "not-accepted");
    const response = await api.apiFetch("/api/user/prefs");
    expect(response.status).toBe(401);
    expect(standIn().main.calls("POST", "/auth/refresh")).toHaveLength(0);
    expect(tokens.getAccessToken()).toBe("not-accepted");
  });

  it("returns a second 401 as it is, with no further refresh", async () => {
    signInWithStaleAccess();
    standIn().main.script("GET", "/user/prefs", { status: 401 }, { status: 401, body: { error: "still no" } });
    const response = await api.apiFetch("/api/user/prefs");
    expect(response.status).toBe(401);
    expect(await response.json()).toEqual({ error: "still no" });
    expect(standIn().main.calls("POST", "/auth/refresh")).toHaveLength(1);
    expect(standIn().main.calls("GET", "/user/prefs")).toHaveLength(2);
  });
});

describe("JSON wrappers", () => {
  it("turn a non-2xx answer into ApiError with the first 200 characters in the message", async () => {
    const body = "x".repeat(1000);
    standIn().main.script("GET", "/boom", { status: 500, body });
    const error = await api.apiGet("/boom").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(api.ApiError);
    expect(error).toMatchObject({ status: 500, body, message: `500: ${"x".repeat(200)}` });
  });

  it("turn a 401 that survived renewal into ApiError 401", async () => {
    signInWithStaleAccess();
    standIn().main.script("POST", "/auth/refresh", { status: 401 });
    await expect(api.apiGet("/api/user/prefs")).rejects.toMatchObject({ status: 401, body: '{"error":"expired"}' });
  });

  it("apiPost sends JSON, letting the caller's own header of the same name win", async () => {
    standIn().main.script("POST", "/talk", { status: 200, body: { ok: true } }, { status: 200, body: {} });
    expect(await api.apiPost("/api/talk", { text: "hi" })).toEqual({ ok: true });
    await api.apiPost("/api/talk", undefined, { headers: { "content-type": "text/plain" } });
    const [withBody, withoutBody] = standIn().main.calls("POST", "/talk");
    expect(withBody).toMatchObject({ body: '{"text":"hi"}', headers: { "content-type": "application/json" } });
    expect(withoutBody).toMatchObject({ body: "", headers: { "content-type": "text/plain" } });
  });

  it("apiPatch sends its body as JSON", async () => {
    standIn().main.script("PATCH", "/auth/name", { status: 200, body: { saved: true } });
    expect(await api.apiPatch("/api/auth/name", { first_name: "Ada" })).toEqual({ saved: true });
    expect(standIn().main.calls("PATCH", "/auth/name")[0]).toMatchObject({
      json: { first_name: "Ada" },
      headers: { "content-type": "application/json" },
    });
  });

  it("apiDelete accepts an empty reply; apiGet does not", async () => {
    standIn().main.script("DELETE", "/devices/1", { status: 204 });
    standIn().main.script("GET", "/empty", { status: 204 });
    expect(await api.apiDelete("/api/devices/1")).toBeUndefined();
    expect(standIn().main.calls("DELETE", "/devices/1")[0]!.headers["content-type"]).toBeUndefined();
    const error = await api.apiGet("/empty").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyntaxError);
  });
});

describe("sister service", () => {
  it.each([
    ["its own token when stored", { velmi_token: "v-9", orva_token: "a-1" }, "Bearer v-9"],
    ["the main access token otherwise", { orva_token: "a-1" }, "Bearer a-1"],
    ["nothing when signed out", {}, undefined],
  ])("sends %s", async (_, stored: Record<string, string>, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    await api.apiFetch("/api/permits/applications");
    expect(standIn().velmi.requests[0]!.headers.authorization).toBe(expected);
  });

  it("hands back its 401 with no renewal", async () => {
    signInWithStaleAccess();
    standIn().velmi.script("GET", "/users/me", { status: 401 });
    expect((await api.apiFetch("/api/users/me")).status).toBe(401);
    expect(standIn().main.requests).toHaveLength(0);
  });

  it("exchanges an identity token for the main service's sign-in shape", async () => {
    const body = JSON.stringify({ id_token: "id-1", first_name: "Ada", last_name: "L" });
    const response = await api.apiFetch("/api/auth/velmi", { method: "POST", body });
    expect(response.status).toBe(200);
    const reply = (await response.json()) as { access_token: string; user: unknown };
    expect(reply.access_token).toMatch(/^velmi-/);
    expect(reply.user).toEqual({ first_name: "Ada" });
    expect(standIn().velmi.calls("POST", "/auth/firebase-login")[0]!.json).toEqual({
      token: "id-1",
      firstName: "Ada",
      lastName: "L",
    });
  });

  it("hands back a refused exchange unchanged", async () => {
    const response = await api.apiFetch("/api/auth/velmi", { method: "POST", body: "{}" });
    expect(response.status).toBe(400);
    expect(await response.json()).toEqual({ error: "missing id token" });
  });
});
