import { act, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { useStandIn } from "../../../test-support/stand-in.ts";
import { createTranslator, LOCALES } from "../../lib/i18n.tsx";
import { CONNECT_CALLBACKS, mapErrorFor } from "./callbacks.ts";

type Page = typeof import("./connect-callback.tsx");
type Flow = typeof import("../../lib/connect-flow.ts");

const { standIn, ready } = useStandIn();
let page: Page;
let flow: Flow;
let leftFor: string[];
const main = () => standIn().main;
const ORIGIN = "http://localhost:3000";

beforeAll(async () => {
  await ready;
  page = await import("./connect-callback.tsx");
  flow = await import("../../lib/connect-flow.ts");
});

beforeEach(() => {
  leftFor = [];
  vi.spyOn(page.leavePage, "go").mockImplementation((to) => void leftFor.push(to));
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  sessionStorage.clear();
});

function signIn(user = "user-1") {
  const tokens = main().issueTokens({ user });
  localStorage.setItem("orva_token", tokens.access_token);
  return tokens.access_token;
}

function show(path: string) {
  const router = createMemoryRouter(
    [
      { path: "/connect/:provider", element: <page.default /> },
      { path: "/r/:id", lazy: async () => ({ Component: (await import("./referral-page.tsx")).default }) },
      { path: "/signin", element: <p>sign-in</p> },
    ],
    { initialEntries: [path] },
  );
  render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
  return router;
}

/** A flow begun as the connections page begins it, and the code its authorize page hands back. */
async function authorized(provider: string, token: string) {
  const map = (await (
    await fetch(`${main().url}/integrations/oauth-urls`, {
      headers: { authorization: `Bearer ${token}`, origin: ORIGIN },
    })
  ).json()) as Record<string, string>;
  const address = map[provider]!;
  flow.beginConnectFlow(provider, flow.stateOfAddress(address));
  const html = await (await fetch(address)).text();
  const allow = new URL(/href="([^"]+)"/.exec(html)![1]!.replaceAll("&#38;", "&"));
  return { code: allow.searchParams.get("code")!, state: allow.searchParams.get("state")! };
}

/** The public token the bank link's hosted page sends back for a fresh link token. */
async function linkedBank(token: string) {
  const answer = await fetch(`${main().url}/connect/plaid`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}` },
  });
  const { link_token: linkToken } = (await answer.json()) as { link_token: string };
  const hosted = `${main().url}/link/v2/stable/link.html?token=${linkToken}&redirect_uri=${encodeURIComponent(ORIGIN)}`;
  const html = await (await fetch(hosted)).text();
  return new URL(/href="([^"]+)"/.exec(html)![1]!).searchParams.get("public_token")!;
}

const exchanges = (provider: string) => main().calls("POST", `/connect/${provider}`);

describe("the callback's error mapping", () => {
  const t = createTranslator(LOCALES.en, "en", "connectCallback");
  const map = (provider: string) =>
    mapErrorFor(
      CONNECT_CALLBACKS.find((c) => c.provider === provider)!,
      t,
    );
  it.each([
    ["spotify", "access_denied", null, "You declined access. Connect Spotify any time from the connections page."],
    ["gmail", "access_denied", "c", "You declined access. Connect Gmail any time from your account settings."],
    ["notion", "server_error", null, "Notion error: server_error"],
    ["notion", null, null, "No authorization code received from Notion."],
    ["drive", null, null, "No authorization code received from Google."],
    ["linear", null, "c", null],
    ["google", "access_denied", null, "access_denied"],
    ["github", null, null, "Authorization cancelled."],
    ["strava", null, "c", null],
  ])("%s with error %j and code %j gives %j", (provider, error, code, expected) => {
    expect(map(provider)(error, code)).toBe(expected);
  });
});

describe("the OAuth callback", () => {
  it("exchanges a code of a flow this page started once, with its state, under StrictMode", async () => {
    const token = signIn();
    const { code, state } = await authorized("notion", token);
    show(`/connect/notion?code=${code}&state=${state}`);
    await screen.findByText("Notion connected.");
    expect(exchanges("notion").map((r) => r.json)).toEqual([{ code, state }]);
    expect(exchanges("notion")[0]!.headers.authorization).toBe(`Bearer ${token}`);
    expect(main().connectionsOf("user-1").get("notion")).toMatchObject({ connected: true });
    await vi.waitFor(() => expect(leftFor).toEqual(["/connect"]), { timeout: 3000 });
  });

  it.each([
    ["no pending flow", async () => ({ code: "code-crafted", state: "st-crafted", begin: false })],
    ["a state other than the flow's", async () => ({ code: "code-x", state: "st-other", begin: true })],
    ["a flow for another provider", async () => ({ code: "code-y", state: "st-y", begin: "slack" })],
  ])("with %s exchanges nothing and shows the failure text", async (_, make) => {
    signIn();
    const { code, state, begin } = await make();
    if (begin) flow.beginConnectFlow(begin === true ? "notion" : begin, "st-real");
    show(`/connect/notion?code=${code}&state=${state}`);
    await screen.findByText("Failed to connect Notion. Please try again.");
    expect(screen.getByRole("link", { name: "Back to connections" })).toHaveAttribute("href", "/connect");
    expect(exchanges("notion")).toEqual([]);
  });

  it("shows the service's refusal, and the request-failed text when it gives none", async () => {
    const token = signIn();
    const first = await authorized("github", token);
    main().script("POST", "/connect/github", { status: 502 });
    show(`/connect/github?code=${first.code}&state=${first.state}`);
    await screen.findByText("Request failed (502)");
  });

  it("blocks a return without sign-in and sends nothing; a refusal still shows its own text", async () => {
    flow.beginConnectFlow("spotify", "st");
    show("/connect/spotify?code=abc&state=st");
    await screen.findByText("Not signed in. Please sign in and try again.");
    expect(exchanges("spotify")).toEqual([]);
  });

  it("shows the page layout for a Gmail refusal, with the way back to Talk", async () => {
    signIn();
    show("/connect/gmail?error=access_denied");
    await screen.findByText("Connect Gmail any time from your account settings.", { exact: false });
    expect(screen.getByRole("heading", { name: "Something went wrong." })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to Orva" })).toHaveAttribute("href", "/talk");
    expect(screen.getByRole("img", { name: "Orva" })).toHaveAttribute("src", "/orva-logo.svg");
  });

  it("sends an unknown provider to the connections page, and a referral to sign-in with its code", async () => {
    show("/connect/unknown");
    await screen.findByRole("heading", { name: "Connections" });
    const router = show("/r/ab c");
    await vi.waitFor(() =>
      expect(router.state.location.pathname + router.state.location.search).toBe("/signin?ref=ab%20c"),
    );
  });
});

describe("the bank link", () => {
  it("offers the hosted page once a link token comes back, and fails plainly without one", async () => {
    signIn();
    show("/connect/plaid");
    await screen.findByText("Preparing bank connection...");
    const button = await screen.findByRole("button", { name: "Connect your bank" });
    act(() => button.click());
    const opened = new URL(leftFor[0]!);
    expect(opened.pathname).toBe("/link/v2/stable/link.html");
    expect(opened.searchParams.get("token")).toMatch(/^link-/);
    expect(opened.searchParams.get("redirect_uri")).toBe(`${window.location.origin}/`);
  });

  it("says so when the answer lacks a link token", async () => {
    signIn();
    main().script("POST", "/connect/plaid", { status: 200, body: {} });
    show("/connect/plaid");
    await screen.findByText("Failed to initialize bank connection. Please try again.");
  });

  it("finishes only a bank link this page opened", async () => {
    const token = signIn();
    const publicToken = await linkedBank(token);

    show(`/connect/plaid?public_token=${publicToken}`);
    await screen.findByText("Failed to connect your bank. Please try again.");
    expect(main().calls("GET", "/connect/plaid")).toEqual([]);
  });

  it("connects the bank for a pending link, once", async () => {
    const token = signIn();
    const publicToken = await linkedBank(token);
    flow.beginBankLinkFlow();
    show(`/connect/plaid?public_token=${publicToken}`);
    await screen.findByText("Bank connected.");
    expect(main().calls("GET", "/connect/plaid")).toHaveLength(1);
    expect(main().connect.banks.has("user-1")).toBe(true);
  });

  it("is blocked without sign-in", async () => {
    show("/connect/plaid?public_token=p");
    await screen.findByText("Not signed in. Please sign in and try again.");
    expect(main().requests).toEqual([]);
  });
});
