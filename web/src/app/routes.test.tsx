import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { lazy, useLayoutEffect, type ComponentType } from "react";
import { HelmetProvider } from "react-helmet-async";
import { createMemoryRouter, Outlet, RouterProvider, useLocation, useNavigate, type RouteObject } from "react-router";
import { NO_WEBGL, quietErrors } from "../../test-support/console.ts";
import { installFakeShell, type FakeShell } from "../../test-support/fake-shell.ts";
import { createSqlServiceStandIn, type SqlServiceStandIn } from "../lib/storage/sql-service-stand-in.ts";
import { eventually, useStandIn } from "../../test-support/stand-in.ts";

vi.mock("../lib/memory/sync.ts", () => ({
  pullMemoryContext: vi.fn(async () => {
    throw new Error("offline");
  }),
  scheduleMemoryContextPush: vi.fn(async () => {}),
}));

// Lazy pages and the stand-in answer slowly on a busy machine.

const until = (check: () => boolean) => eventually(check, 5000);

const { standIn, ready } = useStandIn();
type Modules = {
  routes: typeof import("./routes.tsx");
  layout: typeof import("./root-layout.tsx");
  errors: typeof import("./error-boundary.tsx");
  tokens: typeof import("../lib/token-store.ts");
  sealed: typeof import("../lib/storage/sealed-text.ts");
  sync: typeof import("../lib/memory/sync.ts");
};
let m: Modules;
beforeAll(async () => {
  await ready;
  m = {
    routes: await import("./routes.tsx"),
    layout: await import("./root-layout.tsx"),
    errors: await import("./error-boundary.tsx"),
    tokens: await import("../lib/token-store.ts"),
    sealed: await import("../lib/storage/sealed-text.ts"),
    sync: await import("../lib/memory/sync.ts"),
  };
});

let shell: FakeShell | undefined;
// The shell's SQL service, a real SQLite: the local store opens it at start-up as in the program.
let sql: SqlServiceStandIn;
beforeAll(() => void (sql = createSqlServiceStandIn()));
afterAll(() => sql.close());
// The Talk screen's body finds no WebGL here and says so.
beforeEach(() => quietErrors(NO_WEBGL));
afterEach(() => {
  cleanup(); // unmount while the shell is still there, as in the program
  shell?.remove();
  shell = undefined;
  vi.mocked(m.sync.pullMemoryContext).mockClear();
  vi.mocked(m.sync.scheduleMemoryContextPush).mockClear();
});

function signIn(options?: { admin?: boolean }) {
  const pair = standIn().main.issueTokens(options);
  m.tokens.storeTokens(pair.access_token, pair.refresh_token);
  return pair;
}

function start(entries: string[], { inShell = false, table }: { inShell?: boolean; table?: RouteObject[] } = {}) {
  if (inShell) shell = installFakeShell((cmd, args) => (cmd.startsWith("plugin:sql|") ? sql.invoke(cmd, args) : null));
  const router = createMemoryRouter(table ?? m.routes.buildRoutes(inShell), {
    initialEntries: entries,
    initialIndex: entries.length - 1,
  });
  render(
    <HelmetProvider>
      <RouterProvider router={router} />
    </HelmetProvider>,
  );
  return router;
}

const path = (router: ReturnType<typeof start>) => router.state.location.pathname;

describe("isProtectedPath", () => {
  it.each([
    ["/account", true],
    ["/account/x", true],
    ["/admin/ads/meta", true],
    ["/connect/github", true],
    ["/accounts", false],
    ["/learn", false],
    ["/wallet", false],
    ["/see", false],
    ["/", false],
  ])("%s -> %s", (p, guarded) => {
    expect(m.layout.isProtectedPath(p)).toBe(guarded);
  });
});

describe("route table", () => {
  it.each([
    // [where, start, signed in, final path, text shown]
    [
      "browser",
      "/",
      false,
      "/",
      "Search the web, draft an email, read a URL, create a calendar event, generate a document. One sentence from you, done.",
    ],
    ["browser", "/nowhere", false, "/nowhere", "This page doesn’t exist"],
    ["browser", "/accounts", false, "/accounts", "This page doesn’t exist"],
    ["browser", "/admin/nowhere", true, "/admin/nowhere", "This page doesn’t exist"],
    ["browser", "/admin/ads/nowhere", true, "/admin/ads/nowhere", "This page doesn’t exist"],
    ["browser", "/learn", false, "/learn", "Learn"],
    ["browser", "/wallet", false, "/wallet", "Wallet"],
    ["browser", "/auth/callback", false, "/auth/callback", "Sign in"],
    ["browser", "/admin/ads/review", true, "/admin/ads/review", "Review"],
    ["shell", "/", false, "/signin", "Sign in"],
    ["shell", "/", true, "/talk", null],
    ["shell", "/nowhere", false, "/talk", null],
    ["shell", "/admin/nowhere", true, "/talk", null],
  ] as const)("%s %s (signed in: %s) ends on %s", async (where, from, signedIn, to, text) => {
    if (signedIn) signIn({ admin: from.startsWith("/admin") });
    const router = start([from], { inShell: where === "shell" });
    await waitFor(() => expect(path(router)).toBe(to));
    if (text) expect(await screen.findByText(text, { selector: "h1, p" })).toBeInTheDocument();
    else await waitFor(() => expect(document.querySelector('[data-screen="talk"]')).not.toBeNull());
  });

  it("shows only the layout and the Talk screen on /talk", async () => {
    start(["/talk"]);
    await waitFor(() => expect(document.querySelector('[data-screen="talk"]')).not.toBeNull());
    expect(document.querySelector("section")).toBeNull();
  });

  // A screen that suspends in the first render shows only with React's next batch of revealed
  // boundaries, some 300 ms later: where its module is there first, the first commit holds it.
  it("renders the Talk screen in the first commit once its module is there", async () => {
    shell = installFakeShell((cmd, args) => (cmd.startsWith("plugin:sql|") ? sql.invoke(cmd, args) : null));
    await m.layout.firstScreenReady();
    shell.remove();
    start(["/talk"], { inShell: true });
    expect(document.querySelector('[data-screen="talk"]')).not.toBeNull();
  });

  it("keeps the Talk screen mounted, hidden, on other pages", async () => {
    const router = start(["/talk"]);
    await act(() => router.navigate("/faq"));
    expect(await screen.findByText("Frequently asked questions")).toBeInTheDocument();
    expect(document.querySelector('[data-screen="talk"]')).toBeNull();
    await act(() => router.navigate("/talk"));
    expect(screen.queryByText("Frequently asked questions")).toBeNull();
  });

  it("nests the admin pages and the ad studio inside their layouts", async () => {
    signIn({ admin: true });
    start(["/admin/ads/meta"]);
    expect(await screen.findByRole("link", { name: "Ad Studio", current: "page" })).toBeInTheDocument();
    expect(await screen.findByRole("heading", { name: "Paid Campaign · Meta" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Paid (Meta)" })).toHaveAttribute("aria-current", "page");
  });

  it("shows the spinner until a lazy page arrives", async () => {
    let arrive!: (module: { default: ComponentType }) => void;
    const Slow = lazy(() => new Promise<{ default: ComponentType }>((r) => (arrive = r)));
    start(["/slow"], {
      table: [
        {
          path: "/",
          element: <m.layout.RootLayout />,
          children: [{ path: "slow", element: m.routes.withPageSpinner(<Slow />) }],
        },
      ],
    });
    const spinner = await waitFor(() => document.querySelector(".animate-spin")!);
    expect(spinner.className).toBe("w-6 h-6 rounded-full border-2 border-white/20 border-t-white/70 animate-spin");
    expect(spinner.parentElement!.className).toBe("h-screen bg-black flex items-center justify-center");
    await act(async () => arrive({ default: () => <p>arrived</p> }));
    expect(await screen.findByText("arrived")).toBeInTheDocument();
    expect(document.querySelector(".animate-spin")).toBeNull();
  });

  it("shows the error screen with the loader's message when a page module cannot load", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = new TypeError("Failed to fetch dynamically imported module: /assets/faq-page-x.js");
    const Broken = lazy(() => Promise.reject(failure));
    start(["/broken"], {
      table: [
        {
          path: "/",
          element: <m.layout.RootLayout />,
          errorElement: <m.errors.ErrorBoundary />,
          children: [{ path: "broken", element: m.routes.withPageSpinner(<Broken />) }],
        },
      ],
    });
    expect(await screen.findByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("An unexpected error occurred. Please restart the app.")).toBeInTheDocument();
    expect(screen.getByText(failure.message)).toBeInTheDocument();
    expect(logged).toHaveBeenCalledWith("[ErrorBoundary] render crash:", failure);
  });
});

describe("root layout", () => {
  it("sends a signed-out visitor of a protected path to /signin, replacing the entry", async () => {
    const router = start(["/learn", "/account/x"]);
    await waitFor(() => expect(path(router)).toBe("/signin"));
    await act(() => router.navigate(-1));
    expect(path(router)).toBe("/learn");
  });

  it("turns a protected page into /signin at sign-out", async () => {
    signIn();
    const router = start(["/profile"]);
    expect(await screen.findByText("Profile")).toBeInTheDocument();
    act(() => m.tokens.clearTokens());
    await waitFor(() => expect(path(router)).toBe("/signin"));
  });

  it("follows the menu's orva://navigate, and the guard still applies", async () => {
    const router = start(["/talk"], { inShell: true });
    await until(() =>
      shell!.calls.some(([cmd, args]) => cmd === "plugin:event|listen" && args.event === "orva://navigate"),
    );
    act(() => shell!.emit("orva://navigate", "/faq"));
    await waitFor(() => expect(path(router)).toBe("/faq"));
    act(() => shell!.emit("orva://navigate", "/admin"));
    await waitFor(() => expect(path(router)).toBe("/signin"));
    expect(router.state.historyAction).toBe("REPLACE");
    await act(() => router.navigate(-1));
    expect(path(router)).toBe("/faq");
  });

  it("replaces a protected page from a shown one at once, without its module", async () => {
    let requested = false;
    const Account = lazy(() => {
      requested = true;
      return new Promise<{ default: ComponentType }>(() => {});
    });
    const router = start(["/faq"], {
      table: [
        {
          path: "/",
          element: <m.layout.RootLayout />,
          children: [
            { path: "faq", element: m.routes.withPageSpinner(<p>faq</p>) },
            { path: "signin", element: m.routes.withPageSpinner(<p>sign in</p>) },
            { path: "account", element: m.routes.withPageSpinner(<Account />) },
          ],
        },
      ],
    });
    expect(await screen.findByText("faq")).toBeInTheDocument();
    // A page already on screen stays there while the next one loads: the guard must not wait for it.
    act(() => void router.navigate("/account"));
    await waitFor(() => expect(path(router)).toBe("/signin"));
    expect(await screen.findByText("sign in")).toBeInTheDocument();
    expect(router.state.historyAction).toBe("REPLACE");
    expect(requested).toBe(false);
  });

  it("leaves the place the user moved to before the guard acted", async () => {
    // Moves on in the commit that shows "/admin", before the layout's effects run.
    function MovesOn() {
      const { pathname } = useLocation();
      const navigate = useNavigate();
      useLayoutEffect(() => {
        if (pathname === "/admin") void navigate("/talk");
      }, [pathname, navigate]);
      return <Outlet />;
    }
    const router = start(["/talk"], {
      table: [
        {
          element: <MovesOn />,
          children: [
            {
              path: "/",
              element: <m.layout.RootLayout />,
              children: [
                { path: "talk", element: null },
                { path: "admin", element: <p>admin</p> },
              ],
            },
          ],
        },
      ],
    });
    await waitFor(() => expect(document.querySelector('[data-screen="talk"]')).not.toBeNull());
    act(() => void router.navigate("/admin"));
    await waitFor(() => expect(path(router)).toBe("/talk"));
    expect(router.state.historyAction).toBe("PUSH");
  });

  // In a browser nothing of the shell is loaded or called: the Chromium site checks hold that.
  it("emits app-ready inside the shell", async () => {
    start(["/talk"], { inShell: true });
    await until(() => shell!.calls.some(([cmd, args]) => cmd === "plugin:event|emit" && args.event === "app-ready"));
  });

  it("keeps the admin flag as the service decides, until sign-out", async () => {
    // The page's stored flag grants nothing: the service refuses a user's admin call.
    localStorage.setItem("orva_is_admin", "1");
    const user = signIn();
    const res = await fetch(`${standIn().main.url}/admin/users`, {
      headers: { authorization: `Bearer ${user.access_token}` },
    });
    expect(res.status).toBe(403);
    localStorage.clear();

    signIn({ admin: true });
    start(["/talk"]);
    await until(() => localStorage.getItem("orva_is_admin") === "1");
    act(() => m.tokens.clearTokens());
    await until(() => localStorage.getItem("orva_is_admin") === null);
  });

  it("keeps a flag from an earlier load when the check fails", async () => {
    localStorage.setItem("orva_is_admin", "1");
    standIn().main.script("GET", "/admin/stats", { status: 500 });
    signIn({ admin: true });
    start(["/talk"]);
    await until(() => standIn().main.calls("GET", "/admin/stats").length === 1);
    await new Promise((r) => setTimeout(r, 20));
    expect(localStorage.getItem("orva_is_admin")).toBe("1");
  });

  it("never sets the flag for a user the service refuses", async () => {
    signIn();
    start(["/talk"]);
    await until(() => standIn().main.calls("GET", "/admin/stats").length === 1);
    await new Promise((r) => setTimeout(r, 20));
    expect(localStorage.getItem("orva_is_admin")).toBeNull();
  });

  it("derives the sealing key at sign-in and forgets it at sign-out", async () => {
    start(["/talk"]);
    expect(await m.sealed.seal("note")).toBe("note");
    act(() => void signIn());
    await waitFor(async () => expect(await m.sealed.seal("note")).toMatch(/^enc1:/), { timeout: 5000 });
    act(() => m.tokens.clearTokens());
    expect(await m.sealed.seal("note")).toBe("note");
  });

  it.each([
    ["pulls then pushes even when the pull fails", null, 1],
    ["pulls with any other switch value", "true", 1],
    ["never pulls with the switch off", "false", 0],
  ])("memory context: %s", async (_, sync, times) => {
    if (sync !== null) localStorage.setItem("orva_sync_memory", sync);
    const { access_token } = signIn();
    start(["/talk"]);
    if (times) {
      await until(() => vi.mocked(m.sync.scheduleMemoryContextPush).mock.calls.length === 1);
      expect(vi.mocked(m.sync.pullMemoryContext).mock.calls).toEqual([[access_token]]);
    } else {
      await new Promise((r) => setTimeout(r, 20));
      expect(m.sync.pullMemoryContext).not.toHaveBeenCalled();
      expect(m.sync.scheduleMemoryContextPush).not.toHaveBeenCalled();
    }
  });

  it.each([
    ["/talk", true],
    ["/signin", false],
    ["/legal/terms", false],
  ])("shows the onboarding wizard to a signed-in user on %s: %s", async (where, shown) => {
    signIn();
    start([where]);
    if (shown) await waitFor(() => expect(document.querySelector("[data-onboarding-wizard]")).not.toBeNull());
    else {
      await screen.findByText(where === "/signin" ? "Sign in" : "Terms of Service");
      expect(document.querySelector("[data-onboarding-wizard]")).toBeNull();
    }
  });
});
