import { makeJwt } from "../../test-support/stand-in-server.mjs";
import { useStandIn } from "../../test-support/stand-in.ts";

type Analytics = typeof import("./analytics.ts");
type Ab = typeof import("./ab.ts");

const { standIn, ready } = useStandIn();
let analytics: Analytics;
let ab: Ab;

beforeAll(async () => {
  await ready;
  analytics = await import("./analytics.ts");
  ab = await import("./ab.ts");
});

afterEach(() => sessionStorage.clear());

const events = () => standIn().main.calls("POST", "/events");

describe("track", () => {
  it("posts the event with the tab's session id and no authorization when signed out", async () => {
    analytics.track("chat_started");
    await vi.waitFor(() => expect(events()).toHaveLength(1));
    const [posted] = events();
    expect(posted!.json).toEqual({ session_id: analytics.getSessionId(), name: "chat_started", properties: {} });
    expect(posted!.headers.authorization).toBeUndefined();
    expect(sessionStorage.getItem("orva_session_id")).toBe(analytics.getSessionId());
  });

  it("waits for one renewal of a token 100 s from expiry and sends the new one", async () => {
    const main = standIn().main;
    const pair = main.issueTokens({ expiresIn: 100 });
    localStorage.setItem("orva_token", pair.access_token);
    localStorage.setItem("orva_refresh_token", pair.refresh_token);
    analytics.track("message_sent");
    await vi.waitFor(() => expect(events()).toHaveLength(1));
    expect(main.calls("POST", "/auth/refresh")).toHaveLength(1);
    expect(events()[0]!.headers.authorization).toBe(`Bearer ${localStorage.getItem("orva_token")}`);
    expect(localStorage.getItem("orva_token")).not.toBe(pair.access_token);
  });

  it("sends with the stored token when it is still fresh", async () => {
    const fresh = makeJwt({ exp: Date.now() / 1000 + 3600 });
    localStorage.setItem("orva_token", fresh);
    analytics.track("model_selected", { model: "m", provider: "p", previous: "q" });
    await vi.waitFor(() => expect(events()).toHaveLength(1));
    expect(events()[0]).toMatchObject({
      headers: { authorization: `Bearer ${fresh}` },
      json: { properties: { model: "m", provider: "p", previous: "q" } },
    });
  });

  it.each([["false"], ["off"]])('posts nothing while "orva_analytics" is %s', async (setting) => {
    localStorage.setItem("orva_analytics", setting);
    analytics.track("chat_started");
    localStorage.setItem("orva_analytics", "true");
    analytics.track("message_sent");
    await vi.waitFor(() => expect(events()).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(events().map((e) => (e.json as { name: string }).name)).toEqual(["message_sent"]);
  });

  it("never fails towards the caller when the service is unreachable", async () => {
    standIn().main.script("POST", "/events", { drop: true });
    expect(() => analytics.track("chat_started")).not.toThrow();
    await vi.waitFor(() => expect(events()).toHaveLength(1));
  });
});

describe("getAbVariant", () => {
  it.each([
    [0.2, "A"],
    [0.7, "B"],
  ])("draws once (random %f gives %s) and keeps the stored variant", (draw, variant) => {
    const random = vi.spyOn(Math, "random").mockReturnValue(draw);
    expect(ab.getAbVariant("hero")).toBe(variant);
    expect(localStorage.getItem("orva_ab_hero")).toBe(variant);
    random.mockReturnValue(1 - draw);
    expect(ab.getAbVariant("hero")).toBe(variant);
    expect(random).toHaveBeenCalledTimes(1);
  });
});
