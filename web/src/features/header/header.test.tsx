import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { installFakeShell } from "../../../test-support/fake-shell.ts";
import { apiFetch } from "../../lib/api-client.ts";
import { loadPage } from "../../lib/page-load.ts";
import { VoiceStateContext, type VoiceStateValue } from "../../lib/voice-state.tsx";
import { Header } from "./header.tsx";

vi.mock("../../lib/api-client.ts", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/api-client.ts")>()),
  apiFetch: vi.fn(),
}));
vi.mock("../../lib/page-load.ts", () => ({ loadPage: vi.fn() }));

const fetchMock = vi.mocked(apiFetch);

function answer(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
}

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function renderHeader(path: string, props: Parameters<typeof Header>[0] = {}, voice: Partial<VoiceStateValue> = {}) {
  const value: VoiceStateValue = {
    vs: "idle",
    amplitude: 0,
    transcript: "",
    lastResponse: "",
    setVoiceState: () => {},
    registerControl: () => {},
    primaryAction: () => {},
    ...voice,
  };
  return render(
    <MemoryRouter initialEntries={[path]}>
      <VoiceStateContext.Provider value={value}>
        <Header {...props} />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </VoiceStateContext.Provider>
    </MemoryRouter>,
  );
}

const openMenu = () => fireEvent.click(screen.getByRole("button", { name: "Menu" }));
const menu = () => screen.getByRole("navigation", { name: "Menu" });

beforeEach(() => {
  fetchMock.mockReset();
  fetchMock.mockResolvedValue(answer(200, {}));
});

describe("account menu entries", () => {
  it.each([
    ["/talk", "Talk", true],
    ["/talk/history", "Talk", false],
    ["/documents", "Documents", true],
    ["/documents/7", "Documents", true],
    ["/brief", "Documents", false],
  ])("on %s the entry %s is highlighted: %s", (path, label, active) => {
    renderHeader(path, { initialSignedIn: true });
    openMenu();
    const link = within(menu()).getByRole("link", { name: label });
    if (active) expect(link).toHaveAttribute("aria-current", "page");
    else expect(link).not.toHaveAttribute("aria-current");
  });

  it("keeps five labels English in another language, translates the rest, and shows Admin only to admins", () => {
    localStorage.setItem("orva_locale", "de");
    renderHeader("/profile", { initialSignedIn: true, initialIsAdmin: true });
    openMenu();
    const links = within(menu())
      .getAllByRole("link")
      .map((a) => [a.getAttribute("href"), a.textContent]);
    expect(links).toEqual(
      expect.arrayContaining([
        ["/see", "Orva sees"],
        ["/learn", "Learn"],
        ["/wellbeing", "Wellbeing"],
        ["/wallet", "Wallet"],
        ["/connect", "Integrations"],
        ["/documents", "Dokumente"],
        ["/admin", "Verwaltung"],
      ]),
    );
    // The accessible name stays "Menu" whatever the label reads.
    expect(screen.getByRole("button", { name: "Menu" })).toHaveTextContent("Menü");
    expect(within(menu()).getByRole("button", { name: "Abmelden" })).toBeInTheDocument();
  });

  it("has no Admin entry for other users", () => {
    renderHeader("/admin", { initialSignedIn: true });
    openMenu();
    expect(within(menu()).queryByRole("link", { name: "Admin" })).toBeNull();
  });

  it("closes on a choice and on the page-wide layer, and navigates inside the application", () => {
    renderHeader("/talk", { initialSignedIn: true });
    openMenu();
    fireEvent.click(within(menu()).getByRole("link", { name: "Explore" }));
    expect(screen.queryByRole("navigation", { name: "Menu" })).toBeNull();
    expect(screen.getByTestId("where")).toHaveTextContent("/explore");
    openMenu();
    fireEvent.click(screen.getByTestId("menu-backdrop"));
    expect(screen.queryByRole("navigation", { name: "Menu" })).toBeNull();
  });

  it("signs out with a full page load of /signin, not a route change", () => {
    localStorage.setItem("orva_token", "t");
    renderHeader("/profile");
    openMenu();
    fireEvent.click(within(menu()).getByRole("button", { name: "Sign out" }));
    expect(localStorage.getItem("orva_token")).toBeNull();
    expect(vi.mocked(loadPage)).toHaveBeenCalledWith("/signin");
    expect(screen.getByTestId("where")).toHaveTextContent("/profile");
    expect(screen.queryByRole("navigation", { name: "Menu" })).toBeNull();
  });
});

describe("region row", () => {
  const countryList = () => screen.getByTestId("country-list");

  it("shows a stored Jamaican code as a link, and lists the eight other countries", () => {
    localStorage.setItem("orva_user_region", "JM");
    renderHeader("/c/jm", { initialSignedIn: true });
    openMenu();
    const row = within(menu()).getByRole("link", { name: "🇯🇲 Jamaica" });
    expect(row).toHaveAttribute("href", "/c/jm");
    fireEvent.click(screen.getByRole("button", { name: "Explore other countries" }));
    const names = within(countryList())
      .getAllByRole("link")
      .map((a) => a.textContent);
    expect(names).toHaveLength(8);
    expect(names).not.toContain("🇯🇲 Jamaica");
    expect(names[0]).toBe("🇺🇸 United States");
  });

  it("shows Countries and all nine for a code outside the table", () => {
    localStorage.setItem("orva_user_region", "FR");
    renderHeader("/talk", { initialSignedIn: true });
    openMenu();
    expect(within(menu()).getByText("Countries")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Explore other countries" }));
    expect(within(countryList()).getAllByRole("link")).toHaveLength(9);
  });

  it("asks /user/me on every opening and takes a lower-case or three-letter answer", async () => {
    fetchMock.mockResolvedValueOnce(answer(200, { user_region: "tto" }));
    renderHeader("/talk", { initialSignedIn: true });
    openMenu();
    expect(await within(menu()).findByRole("link", { name: "🇹🇹 Trinidad & Tobago" })).toBeInTheDocument();
    expect(localStorage.getItem("orva_user_region")).toBe("tto");
    expect(fetchMock).toHaveBeenCalledWith("/user/me");

    fireEvent.click(screen.getByTestId("menu-backdrop"));
    fetchMock.mockResolvedValueOnce(answer(200, { user_region: "GUY" }));
    openMenu();
    expect(await within(menu()).findByRole("link", { name: "🇬🇾 Guyana" })).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["an empty region", () => Promise.resolve(answer(200, { user_region: "" }))],
    ["a failed answer", () => Promise.resolve(answer(500, { user_region: "US" }))],
    ["a network failure", () => Promise.reject(new TypeError("offline"))],
  ])("keeps the stored region on %s", async (_name, reply) => {
    localStorage.setItem("orva_user_region", "BB");
    fetchMock.mockImplementationOnce(reply);
    renderHeader("/talk", { initialSignedIn: true });
    openMenu();
    await act(async () => {});
    expect(within(menu()).getByRole("link", { name: "🇧🇧 Barbados" })).toBeInTheDocument();
    expect(localStorage.getItem("orva_user_region")).toBe("BB");
  });

  it("ignores an answer that arrives after the menu closed", async () => {
    let release!: (response: Response) => void;
    fetchMock.mockReturnValueOnce(new Promise((resolve) => (release = resolve)));
    renderHeader("/talk", { initialSignedIn: true });
    openMenu();
    fireEvent.click(screen.getByTestId("menu-backdrop"));
    await act(async () => release(answer(200, { user_region: "JM" })));
    expect(localStorage.getItem("orva_user_region")).toBeNull();
    fetchMock.mockReturnValueOnce(new Promise(() => {}));
    openMenu();
    expect(within(menu()).getByText("Countries")).toBeInTheDocument();
  });
});

describe("page kinds", () => {
  const marketingLinks = () => screen.queryAllByRole("link", { name: /^(Memory|Tools)$/ });

  it.each(["/", "/features/memory", "/support", "/legal/terms"])("%s is public in a browser", (path) => {
    renderHeader(path, { initialSignedIn: false });
    expect(marketingLinks()).toHaveLength(2);
    expect(screen.getByRole("banner")).toHaveAttribute("data-public");
  });

  it.each(["/", "/features/memory"])("%s is not public inside the shell", (path) => {
    const shell = installFakeShell();
    try {
      renderHeader(path, { initialSignedIn: false });
      expect(marketingLinks()).toHaveLength(0);
      expect(screen.getByRole("banner")).not.toHaveAttribute("data-public");
    } finally {
      shell.remove();
    }
  });

  it("marks the row as the window's drag handle unless the user agent is mobile", () => {
    const { unmount } = renderHeader("/talk");
    expect(document.querySelector("[data-shell-drag-region]")).not.toBeNull();
    unmount();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)");
    renderHeader("/talk");
    expect(document.querySelector("[data-shell-drag-region]")).toBeNull();
  });

  it("links the logo to /talk when signed in and to / otherwise", () => {
    const { unmount } = renderHeader("/brief", { initialSignedIn: true });
    expect(screen.getByRole("img", { name: "Orva" }).closest("a")).toHaveAttribute("href", "/talk");
    unmount();
    renderHeader("/brief", { initialSignedIn: false });
    expect(screen.getByRole("img", { name: "Orva" }).closest("a")).toHaveAttribute("href", "/");
  });
});

describe("visitor controls", () => {
  it("shows no separate sign-in link on /signin", () => {
    renderHeader("/signin", { initialSignedIn: false });
    expect(document.querySelector("[data-sign-in-link]")).toBeNull();
  });

  it("offers Memory, Tools and Sign in in the narrow-screen Menu pill, each closing it", () => {
    renderHeader("/support", { initialSignedIn: false });
    expect(document.querySelector("[data-sign-in-link]")).toHaveAttribute("href", "/signin");
    const pill = screen.getByRole("button", { name: "Menu" });
    expect(pill.querySelector("[data-admin-dot]")).toBeNull();
    fireEvent.click(pill);
    const panel = pill.parentElement!;
    expect(
      within(panel)
        .getAllByRole("link")
        .map((a) => a.textContent),
    ).toEqual(["Memory", "Tools", "Sign in"]);
    fireEvent.click(within(panel).getByRole("link", { name: "Tools" }));
    expect(screen.getByTestId("where")).toHaveTextContent("/features/tools");
    expect(within(panel).queryByRole("link", { name: "Sign in" })).toBeNull();
  });
});

describe("voice-state button", () => {
  it.each([
    ["speaking", "Stop"],
    ["listening", "Listening"],
    ["thinking", "Thinking"],
    ["idle", "Tap to continue"],
    ["dozing", "Tap to continue"],
  ])("reads %s as %s and calls primaryAction", (vs, label) => {
    const primaryAction = vi.fn();
    renderHeader("/talk", {}, { vs: vs as VoiceStateValue["vs"], primaryAction });
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(primaryAction).toHaveBeenCalledTimes(1);
  });
});
