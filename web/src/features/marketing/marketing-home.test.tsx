import { act, fireEvent, render, screen } from "@testing-library/react";
import { HelmetProvider } from "react-helmet-async";
import { createMemoryRouter, RouterProvider } from "react-router";
import { NO_WEBGL, quietErrors } from "../../../test-support/console.ts";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let home: typeof import("./marketing-home.tsx");
let notFound: typeof import("./not-found-page.tsx");

beforeAll(async () => {
  await ready;
  home = await import("./marketing-home.tsx");
  notFound = await import("./not-found-page.tsx");
});

const events = (name: string) =>
  standIn()
    .main.calls("POST", "/events")
    .map((call) => call.json as { name: string; properties: Record<string, unknown> })
    .filter((event) => event.name === name);

// Each visit of the home page sends one impression; a test ends once they have all
// arrived, so that none lands in the next test's log.
let visits = 0;
beforeEach(() => {
  visits = 0;
  // The hero's body finds no WebGL here and says so.
  quietErrors(NO_WEBGL);
});
afterEach(async () => {
  await vi.waitFor(() => expect(events("ab_impression")).toHaveLength(visits));
});

function show(path = "/") {
  if (path === "/") visits++;
  const router = createMemoryRouter(
    [
      { path: "/", element: <home.MarketingHome /> },
      { path: "/talk", element: <p>talk page</p> },
      { path: "*", element: <notFound.NotFoundPage /> },
    ],
    { initialEntries: [path] },
  );
  const view = render(
    <HelmetProvider>
      <RouterProvider router={router} />
    </HelmetProvider>,
  );
  return { ...view, router };
}

const head = (selector: string) => document.head.querySelector(selector)?.getAttribute("content") ?? null;

describe("the hero experiment", () => {
  it.each([
    ["A", "The one thing", "Talk to Orva"],
    ["B", "The intelligence", "Try it free"],
  ])("a stored %s shows its texts, on every reload", async (stored, line, cta) => {
    localStorage.setItem("orva_ab_hero", stored);
    for (let reload = 0; reload < 2; reload++) {
      const view = show();
      expect(await screen.findByRole("heading", { level: 1 })).toHaveTextContent(line);
      expect(screen.getByRole("link", { name: cta })).toHaveAttribute("href", "/talk");
      view.unmount();
    }
  });

  it("a fresh profile draws a variant once, stores it and shows its texts", async () => {
    const view = show();
    const stored = localStorage.getItem("orva_ab_hero");
    expect(stored === "A" || stored === "B").toBe(true);
    const line = stored === "B" ? "The intelligence" : "The one thing";
    expect(await screen.findByRole("heading", { level: 1 })).toHaveTextContent(line);
    view.unmount();
    show();
    expect(localStorage.getItem("orva_ab_hero")).toBe(stored);
    expect(await screen.findByRole("heading", { level: 1 })).toHaveTextContent(line);
  });

  it("sends one impression per visit and the variant with the call-to-action click", async () => {
    localStorage.setItem("orva_ab_hero", "B");
    const view = show();
    await vi.waitFor(() => expect(events("ab_impression")).toHaveLength(1));
    expect(events("ab_impression")[0]!.properties).toEqual({ experiment: "hero", variant: "B" });

    // Re-rendering the same mount sends nothing more.
    view.rerender(
      <HelmetProvider>
        <RouterProvider router={view.router} />
      </HelmetProvider>,
    );
    fireEvent.click(screen.getByRole("link", { name: "Try it free" }));
    expect(await screen.findByText("talk page")).toBeInTheDocument();
    await vi.waitFor(() => expect(events("ab_cta_click")).toHaveLength(1));
    expect(events("ab_cta_click")[0]!.properties).toEqual({ experiment: "hero", variant: "B" });
    expect(events("ab_impression")).toHaveLength(1);

    // Coming back is a new visit.
    visits++;
    await act(() => view.router.navigate("/"));
    await vi.waitFor(() => expect(events("ab_impression")).toHaveLength(2));
  });
});

describe("the home page's head", () => {
  it("names itself canonical with the site's tags and the three records in order", async () => {
    show();
    await screen.findByRole("heading", { level: 1 });
    await vi.waitFor(() => expect(document.title).toBe("Orva — Your AI Companion"));
    expect(document.head.querySelector('link[rel="canonical"]')).toHaveAttribute("href", "https://orva.app/");
    expect(head('meta[property="og:image"]')).toBe("https://orva.app/og-image.png");
    expect(head('meta[name="twitter:card"]')).toBe("summary_large_image");
    const records = [...document.head.querySelectorAll('script[type="application/ld+json"]')].map((s) =>
      JSON.parse(s.textContent!),
    );
    expect(records.map((r) => r["@type"])).toEqual(["Organization", "SoftwareApplication", "WebSite"]);
    expect(records[0]).toMatchObject({ "@context": "https://schema.org", email: "hello@orva.app", sameAs: [] });
    expect(records[1].publisher).toEqual({ "@type": "Organization", name: "Orva Labs, Inc." });
  });

  it("the not-found page asks not to be indexed and links home and to talk", async () => {
    show("/no/such/page");
    expect(await screen.findByText("This page doesn’t exist")).toBeInTheDocument();
    await vi.waitFor(() => expect(head('meta[name="robots"]')).toBe("noindex"));
    expect(document.title).toBe("Not found · Orva");
    expect(screen.getByRole("link", { name: "Go home" })).toHaveAttribute("href", "/");
    expect(screen.getByRole("link", { name: "Talk to Orva" })).toHaveAttribute("href", "/talk");
    expect(document.head.querySelector('link[rel="canonical"]')).toBeNull();
  });
});
