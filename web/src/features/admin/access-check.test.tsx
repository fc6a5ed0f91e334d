import { act, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import AdminLayout from "./admin-layout.tsx";
import { RETRY_PAUSES_MS } from "./access-check.ts";

const TOKEN = "admin-access-token";

// The console's one call, answered from a script; each request must carry the stored token.
type Answer = number | "no answer" | Promise<number>;
function scriptStats(answers: Answer[]) {
  const seen: number[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      expect(new URL(url, "http://page").pathname).toBe("/admin/stats");
      expect(new Headers(init?.headers).get("authorization")).toBe(`Bearer ${TOKEN}`);
      seen.push(Date.now());
      const next = answers.shift() ?? 200;
      if (next === "no answer") throw new TypeError("Failed to fetch");
      return new Response("{}", { status: await next });
    }),
  );
  return seen;
}

function open() {
  const router = createMemoryRouter(
    [
      { path: "/admin", element: <AdminLayout />, children: [{ index: true, element: <p>overview page</p> }] },
      { path: "/signin", element: <p>sign-in page</p> },
      { path: "/talk", element: <p>talk page</p> },
      { path: "/account", element: <p>account page</p> },
    ],
    { initialEntries: ["/admin"] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("access check", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.setItem("orva_token", TOKEN);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("grants after a failed first answer once the first pause has passed", async () => {
    const seen = scriptStats([503, 200]);
    const start = Date.now();
    open();
    await advance(0);
    expect(screen.getByText("Verifying access…")).toBeInTheDocument();
    await advance(RETRY_PAUSES_MS[0]! - 1);
    expect(seen).toHaveLength(1);
    await advance(1);
    expect(screen.getByText("overview page")).toBeInTheDocument();
    expect(seen.map((at) => at - start)).toEqual([0, 500]);
    expect(screen.getByRole("link", { name: "Overview" })).toHaveAttribute("aria-current", "page");
  });

  it.each([
    ["server trouble", 503],
    ["no answer", "no answer" as const],
  ])("shows the error view after four retries on %s", async (_, failure) => {
    const seen = scriptStats(Array(6).fill(failure));
    const start = Date.now();
    open();
    await advance(7499);
    expect(screen.queryByRole("alert")).toBeNull();
    await advance(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't reach the server to verify admin access.");
    expect(seen.map((at) => at - start)).toEqual([0, 500, 1500, 3500, 7500]);
    await advance(60_000);
    expect(seen).toHaveLength(5);
    expect(screen.getByRole("button", { name: "Retry" })).toBeInTheDocument();
  });

  it.each([
    [401, "/signin"],
    [403, "/talk"],
  ])("answer %i leads to %s without a retry", async (status, target) => {
    const seen = scriptStats([status]);
    const router = open();
    await advance(10_000);
    expect(router.state.location.pathname).toBe(target);
    expect(screen.queryByText("overview page")).toBeNull();
    expect(seen).toHaveLength(1);
  });

  it("sends nobody without a token to the service", async () => {
    localStorage.removeItem("orva_token");
    const seen = scriptStats([200]);
    const router = open();
    await advance(0);
    expect(router.state.location.pathname).toBe("/signin");
    expect(seen).toHaveLength(0);
  });

  it("drops an answer that arrives after the user left, and stops retrying", async () => {
    let answer!: (status: number) => void;
    const late = new Promise<number>((resolve) => (answer = resolve));
    const seen = scriptStats([503, late]);
    const router = open();
    await advance(500);
    expect(seen).toHaveLength(2);
    await act(() => router.navigate("/account"));
    answer(403);
    await advance(10_000);
    expect(router.state.location.pathname).toBe("/account");
    expect(seen).toHaveLength(2);
  });
});
