import { act, renderHook, waitFor } from "@testing-library/react";
import { makeJwt } from "../../test-support/stand-in-server.mjs";
import { countStorageEvents, useStandIn } from "../../test-support/stand-in.ts";

type Tokens = typeof import("./token-store.ts");

const { standIn, ready } = useStandIn();
let tokens: Tokens;
let inShell = false;

beforeAll(async () => {
  await ready;
  vi.doMock("./bridge.ts", () => ({ isDesktopShell: () => inShell }));
  tokens = await import("./token-store.ts");
});

const inSeconds = (s: number) => makeJwt({ exp: Date.now() / 1000 + s });

describe("ensureFreshToken", () => {
  // The clock stands still, so a loaded machine cannot move a token across the 300 s line.
  beforeEach(() => vi.useFakeTimers({ toFake: ["Date"], now: Date.now() }));
  afterEach(() => vi.useRealTimers());

  // Tokens are made inside each case, on the standing clock, not when the table is read.
  it.each([
    ["299 s from expiry", () => inSeconds(299), 1],
    ["301 s from expiry", () => inSeconds(301), 0],
    ["with no dot at all", () => "opaque-token", 1],
    ["with an exp of 0", () => makeJwt({ exp: 0 }), 1],
  ])("a token %s asks for %i refresh", async (_, makeAccess, refreshes) => {
    const access = makeAccess();
    const pair = standIn().main.issueTokens();
    tokens.storeTokens(access, pair.refresh_token);
    const result = await tokens.ensureFreshToken();
    expect(standIn().main.calls("POST", "/auth/refresh")).toHaveLength(refreshes);
    expect(result).toBe(refreshes ? tokens.getAccessToken() : access);
    if (refreshes) expect(result).not.toBe(access);
  });

  it("gives null and keeps an expired token when there is no refresh token", async () => {
    const expired = inSeconds(-10);
    localStorage.setItem("orva_token", expired);
    expect(await tokens.ensureFreshToken()).toBeNull();
    expect(tokens.getAccessToken()).toBe(expired);
  });

  it("gives null without a request when only a refresh token is stored", async () => {
    localStorage.setItem("orva_refresh_token", "rt-1");
    expect(await tokens.ensureFreshToken()).toBeNull();
    expect(standIn().main.requests).toHaveLength(0);
  });

  it("signs out on a refused refresh: keys gone, cookie expired, one event", async () => {
    tokens.storeTokens(inSeconds(10), "rt-unknown");
    localStorage.setItem("velmi_token", "v-1");
    expect(document.cookie).toContain("orva_token=");
    standIn().main.script("POST", "/auth/refresh", { status: 400 });
    const events = countStorageEvents();
    expect(await tokens.ensureFreshToken()).toBeNull();
    events.stop();
    expect([
      localStorage.getItem("orva_token"),
      localStorage.getItem("orva_refresh_token"),
      tokens.getVelmiToken(),
    ]).toEqual([null, null, null]);
    expect(document.cookie).not.toContain("orva_token=");
    expect(events.count()).toBe(1);
  });
});

describe("hooks", () => {
  it("useHasAuthToken follows storeTokens and clearTokens in the same tab", () => {
    const { result } = renderHook(() => tokens.useHasAuthToken());
    expect(result.current).toBe(false);
    act(() => tokens.storeTokens("a", "r"));
    expect(result.current).toBe(true);
    act(() => tokens.clearTokens());
    expect(result.current).toBe(false);
  });

  it("getVelmiToken does not fall back to the access token", () => {
    localStorage.setItem("orva_token", "a");
    expect(tokens.getVelmiToken()).toBeNull();
  });
});

describe("useOnboardingDone", () => {
  function fakeMetadata(initial: Record<string, string> = {}) {
    const values = new Map(Object.entries(initial));
    const access = {
      getMetadata: async (key: string) => values.get(key) ?? "",
      setMetadata: async (key: string, value: string) => void values.set(key, value),
    };
    return { values, load: () => Promise.resolve(access) };
  }

  it("learns from the account that onboarding is done and fills the local metadata", async () => {
    const main = standIn().main;
    main.account = { has_name: true, first_name: "Ada", user_region: "JM" };
    localStorage.setItem("orva_token", main.issueTokens().access_token);
    const metadata = fakeMetadata();
    const { result } = renderHook(() => tokens.useOnboardingDone(metadata.load));
    await waitFor(() => expect(result.current).toBe(true));
    expect(localStorage.getItem("orva_onboarding_done")).toBe("1");
    expect(Object.fromEntries(metadata.values)).toEqual({
      onboarding_done: "1",
      user_name: "Ada",
      civic_location: '{"country":"JM"}',
    });
  });

  it("stays false and writes nothing for an account without a name", async () => {
    const main = standIn().main;
    main.account = { has_name: false, first_name: "", user_region: "" };
    localStorage.setItem("orva_token", main.issueTokens().access_token);
    const metadata = fakeMetadata();
    const { result } = renderHook(() => tokens.useOnboardingDone(metadata.load));
    await waitFor(() => expect(main.calls("GET", "/user/me")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(result.current).toBe(false);
    expect(metadata.values.size).toBe(0);
    expect(localStorage.getItem("orva_onboarding_done")).toBeNull();
  });

  it("inside the shell, takes the local store's flag into web storage", async () => {
    inShell = true;
    try {
      const metadata = fakeMetadata({ onboarding_done: "1" });
      const { result } = renderHook(() => tokens.useOnboardingDone(metadata.load));
      await waitFor(() => expect(result.current).toBe(true));
      expect(localStorage.getItem("orva_onboarding_done")).toBe("1");
    } finally {
      inShell = false;
    }
  });
});
