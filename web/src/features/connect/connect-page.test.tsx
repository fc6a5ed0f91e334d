import { fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let Page: typeof import("./connect-page.tsx").default;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  Page = (await import("./connect-page.tsx")).default;
});
afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

function show() {
  const tokens = main().issueTokens({ user: "user-1" });
  localStorage.setItem("orva_token", tokens.access_token);
  render(
    <MemoryRouter>
      <Page />
    </MemoryRouter>,
  );
}
const card = (name: string) => screen.getByRole("heading", { name }).closest("li")!;

describe("the connections page", () => {
  it("badges connected providers by the first name the service gave, links the others, and counts them", async () => {
    main().connectProvider("user-1", "github", { login: "octo" });
    main().connectProvider("user-1", "slack", {});
    main().connect.unavailable.add("strava");
    show();
    await screen.findByText("2 connected.");
    expect(within(card("GitHub")).getByText("octo")).toBeInTheDocument();
    expect(within(card("Slack")).getByText("Connected")).toBeInTheDocument();
    expect(within(card("Strava")).getByText("Coming soon")).toBeInTheDocument();
    const connect = within(card("Notion")).getByRole("link", { name: "Connect Notion" });
    expect(new URL(connect.getAttribute("href")!).pathname).toBe("/oauth/authorize");
    expect(screen.getAllByRole("listitem").filter((li) => li.closest("ul.grid"))).toHaveLength(11);
  });

  it("Connect keeps the provider and the address's state as the pending flow", async () => {
    show();
    const connect = await screen.findByRole("link", { name: "Connect Spotify" });
    connect.addEventListener("click", (e) => e.preventDefault());
    fireEvent.click(connect);
    const state = new URL(connect.getAttribute("href")!).searchParams.get("state");
    expect(JSON.parse(sessionStorage.getItem("orva_connect_flow")!)).toEqual({ provider: "spotify", state });
  });

  it("a disconnect the service refuses keeps the provider connected and says so; one it takes clears it", async () => {
    main().connectProvider("user-1", "github", { display_name: "Ada" });
    show();
    const button = await screen.findByRole("button", { name: "Disconnect GitHub" });
    main().script("DELETE", "/integrations/github/disconnect", { status: 500, body: { error: "boom" } });
    fireEvent.click(button);
    await screen.findByRole("alert");
    expect(screen.getByRole("alert")).toHaveTextContent("Could not disconnect GitHub. Please try again.");
    expect(within(card("GitHub")).getByText("Ada")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect GitHub" }));
    await within(card("GitHub")).findByRole("link", { name: "Connect GitHub" });
    expect(main().connectionsOf("user-1").has("github")).toBe(false);
  });

  it("asks a signed-out visitor to sign in and loads nothing", () => {
    render(
      <MemoryRouter>
        <Page />
      </MemoryRouter>,
    );
    expect(screen.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/signin");
    expect(main().requests).toEqual([]);
  });
});
