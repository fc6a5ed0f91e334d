import { useEffect } from "react";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { HelmetProvider } from "react-helmet-async";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let Page: typeof import("./country-dashboard.tsx").default;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  Page = (await import("./country-dashboard.tsx")).default;
});

const steering: { go: (path: string) => void } = { go: () => {} };
function Steer() {
  const navigate = useNavigate();
  useEffect(() => {
    steering.go = (path) => void navigate(path);
  }, [navigate]);
  return null;
}

function show(path: string, { signedIn = false } = {}) {
  if (signedIn) localStorage.setItem("orva_token", main().issueTokens({ user: "user-1" }).access_token);
  render(
    <HelmetProvider>
      <MemoryRouter initialEntries={[path]}>
        <Steer />
        <Routes>
          <Route path="/c/:country" element={<Page />} />
          <Route path="/c/" element={<Page />} />
        </Routes>
      </MemoryRouter>
    </HelmetProvider>,
  );
}
/** Waits for both kinds of card: the two lists arrive apart. */
async function cardsShown() {
  await screen.findByRole("button", { name: "Youth coding corps" });
  await screen.findByRole("button", { name: "Clean the Hope River bank" });
}
const card = (title: string) => screen.getByRole("button", { name: title }).closest("li")!;
const report = (country: string, category: string) => ({
  user: "someone",
  country,
  category,
  title: "t",
  description: "d",
});

describe("the country dashboard", () => {
  it.each(["/c/xx", "/c/"])("%s shows the not-found view and asks the service nothing", async (path) => {
    show(path);
    expect(screen.getByRole("heading", { name: "Country not found" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to home" })).toHaveAttribute("href", "/");
    await eventually(() => document.title === "Not found | Orva");
    expect(main().requests).toEqual([]);
  });

  it("matches the slug in any case and shows its economy, statistics and programmes first", async () => {
    main().civic.reports.push(
      report("JAM", "health"),
      report("JAM", "health"),
      report("JAM", "roads"),
      report("TTO", "health"),
    );
    show("/c/JM");
    expect(screen.getByRole("heading", { level: 1, name: "Jamaica" })).toBeInTheDocument();
    await cardsShown();
    expect(screen.getByRole("img", { name: "Jamaica" })).toHaveTextContent("🇯🇲");
    await screen.findByText("$19.4B");
    // The indicator without a latest value is left out; the one-point series draws no line.
    expect([...document.querySelectorAll("[data-indicator]")].map((e) => e.getAttribute("data-indicator"))).toEqual([
      "NY.GDP.MKTP.CD",
      "FP.CPI.TOTL.ZG",
    ]);
    expect(screen.getByText("6.5%")).toBeInTheDocument();
    const credit = screen.getByRole("link", { name: "Intelligence by Orva Markets ↗" });
    expect(credit).toHaveAttribute("target", "_blank");
    expect(credit).toHaveAttribute("rel", "noopener noreferrer");
    expect(screen.getByText("Total yearly economic output.")).toBeInTheDocument();
    expect(document.querySelectorAll("[data-sparkline]")).toHaveLength(1);
    expect(document.querySelectorAll("[data-projection]")).toHaveLength(1);
    expect(document.querySelector("linearGradient")).toHaveAttribute("id", "spark-NYGDPMKTPCD");

    expect(document.querySelector("[data-stat=total]")).toHaveTextContent("3");
    expect(document.querySelector("[data-stat=top]")).toHaveTextContent("Health & Healthcare");
    const bars = [...document.querySelectorAll<HTMLElement>("[data-category] [data-bar]")];
    expect(bars.map((b) => b.style.width)).toEqual(["100%", "50%"]);
    expect(within(document.querySelector("[data-category=roads]")!).getByText("roads")).toBeInTheDocument();
    expect(screen.getByText("Ministry of Health")).toBeInTheDocument();

    const order = [...document.querySelectorAll("[data-mission]")].map((e) => e.getAttribute("data-mission"));
    expect(order).toEqual(["government:gp-1", "government:gp-2", "community:cm-1", "community:cm-2"]);
    expect(within(card("Youth coding corps")).getByText("25 pts")).toBeInTheDocument();
    expect(within(card("Coastal clean-up brigade")).queryByText(/pts/)).toBeNull();
    expect(within(card("Map the broken street lights")).getByText("🎯")).toBeInTheDocument();
    expect(within(card("Clean the Hope River bank")).getByText("See how — 3 steps ↓")).toBeInTheDocument();
    expect(within(card("Clean the Hope River bank")).getByText("4 people in · 1 completed")).toBeInTheDocument();
    await eventually(() => document.title === "Jamaica — Country Dashboard — Orva");
    expect(document.querySelector("meta[name=description]")?.getAttribute("content")).toMatch(
      /^Jamaica economic indicators/,
    );
  });

  it("with no feedback shows the empty state even when the lists are not empty", async () => {
    main().script("GET", "/civic/stats/JAM", {
      status: 200,
      body: { total: 0, by_category: [{ category: "health", count: 2 }], by_ministry: [] },
    });
    show("/c/jm");
    await screen.findByText("No feedback submitted yet for Jamaica.");
    expect(screen.getByRole("link", { name: "Submit Feedback" })).toHaveAttribute("href", "/feedback");
    expect(screen.queryByText("By Category")).toBeNull();
  });

  it("failed loads leave their sections out, silently", async () => {
    for (const path of ["/intel/macro/JAM", "/missions/country/JAM", "/missions/gov/JAM"])
      main().script("GET", path, { status: 500 });
    main().script("GET", "/civic/stats/JAM", { status: 200, body: "<html>" });
    show("/c/jm");
    await eventually(() => main().requests.length === 5);
    await screen.findByText("No feedback submitted yet for Jamaica.");
    expect(screen.queryByRole("heading", { name: "Economy" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Missions" })).toBeNull();
  });

  it("opens one card per source at a time; the panel's feedback link carries the category and country", async () => {
    show("/c/jm");
    await cardsShown();
    const river = screen.getByRole("button", { name: "Clean the Hope River bank" });
    fireEvent.click(screen.getByRole("button", { name: "Youth coding corps" }));
    fireEvent.click(river);
    expect(river).toHaveAttribute("aria-expanded", "true");
    expect(within(card("Clean the Hope River bank")).getAllByRole("listitem")).toHaveLength(3);
    fireEvent.click(screen.getByRole("button", { name: "Map the broken street lights" }));
    expect(river).toHaveAttribute("aria-expanded", "false");
    expect(screen.getByRole("button", { name: "Youth coding corps" })).toHaveAttribute("aria-expanded", "true");
    expect(within(card("Map the broken street lights")).getByText(/Steps coming soon/)).toBeInTheDocument();
    const report = within(card("Map the broken street lights")).getByRole("link");
    expect(report).toHaveAttribute("href", "/feedback?category=street_lights&country=JAM");
    // No card links to a page that does not exist.
    expect(document.querySelector('a[href^="/m/"]')).toBeNull();
  });

  it("a signed-out join asks to sign in, with the link to the sign-in page", async () => {
    show("/c/jm");
    const river = within(
      await screen
        .findByRole("button", { name: "Clean the Hope River bank" })
        .then(() => card("Clean the Hope River bank")),
    );
    fireEvent.click(river.getByRole("button", { name: "Join" }));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("Sign in to join a mission.");
    expect(within(alert).getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/signin");
    fireEvent.click(within(card("Youth coding corps")).getByRole("button", { name: "Join" }));
    // The community error stands before the programme one.
    await eventually(() => main().calls("POST", "/missions/gov/gp-1/join").length === 1);
    expect(screen.getByRole("alert")).toHaveTextContent("Sign in to join a mission.");
  });

  it("joins: a community mission takes the service's counts, a programme is marked, a refusal shows its message", async () => {
    show("/c/jm", { signedIn: true });
    await screen.findByRole("button", { name: "Clean the Hope River bank" });
    fireEvent.click(within(card("Clean the Hope River bank")).getByRole("button", { name: "Join" }));
    await within(card("Clean the Hope River bank")).findByRole("button", { name: "Joined ✓" });
    expect(within(card("Clean the Hope River bank")).getByText("5 people in · 1 completed")).toBeInTheDocument();
    expect(main().civic.signups.get("user-1")?.has("cm-1")).toBe(true);

    fireEvent.click(within(card("Coastal clean-up brigade")).getByRole("button", { name: "Join" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("This programme no longer takes participants.");
    fireEvent.click(within(card("Youth coding corps")).getByRole("button", { name: "Join" }));
    await within(card("Youth coding corps")).findByRole("button", { name: "Joined ✓" });
    expect(screen.queryByRole("alert")).toBeNull();
    main().script("POST", "/missions/cm-2/signup", { status: 500, body: { message: "down" } });
    fireEvent.click(within(card("Map the broken street lights")).getByRole("button", { name: "Join" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't join just now — please try again.");
  });

  it("learns joined community missions from the service; an empty answer keeps what it knew", async () => {
    main().civic.signups.set("user-1", new Map([["cm-2", { my_status: "joined" }]]));
    show("/c/jm", { signedIn: true });
    await within(
      await screen
        .findByRole("button", { name: "Map the broken street lights" })
        .then(() => card("Map the broken street lights")),
    ).findByRole("button", { name: "Joined ✓" });
  });

  it("drops the answers of a country the visitor has left", async () => {
    // The late answer's body, read beside the page's own reading of it.
    const lateBodies: Promise<string>[] = [];
    const realFetch = globalThis.fetch;
    const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (...args) => {
      const response = await realFetch(...args);
      if (String(args[0]).endsWith("/intel/macro/JAM")) lateBodies.push(response.clone().text());
      return response;
    });
    const gate = main().hold("GET", "/intel/macro/JAM");
    show("/c/jm");
    await eventually(() => gate.waiting === 1);
    main().civic.indicators.TTO = [
      { code: "SL.UEM.TOTL.ZS", label: "Unemployment", unit: "%", latest: 4.9, latest_year: 2023 },
    ];
    act(() => steering.go("/c/tt"));
    await screen.findByText("4.9%");
    expect(screen.getByRole("heading", { level: 1, name: "Trinidad & Tobago" })).toBeInTheDocument();
    gate.release();
    await eventually(() => lateBodies.length === 1);
    await act(async () => {
      expect(await lateBodies[0]).toContain("19400000000");
    });
    await act(async () => {});
    expect(screen.queryByText("$19.4B")).toBeNull();
    expect(screen.getByText("4.9%")).toBeInTheDocument();
    spy.mockRestore();
  });
});
