import { render, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { HelmetProvider } from "react-helmet-async";
import { MemoryRouter } from "react-router";
import Download from "./download-page.tsx";
import Faq from "./faq-page.tsx";
import Memory from "./memory-page.tsx";
import Tools from "./tools-page.tsx";

function show(Page: ComponentType) {
  return render(
    <HelmetProvider>
      <MemoryRouter>
        <Page />
      </MemoryRouter>
    </HelmetProvider>,
  );
}

const meta = (selector: string) => document.head.querySelector(selector)?.getAttribute("content");

describe("the information pages", () => {
  it.each([
    [Memory, "/features/memory", "Memory — Orva", "It doesn't forget."],
    [Tools, "/features/tools", "Tools — Orva", "Acts, not just answers."],
    [Faq, "/faq", "FAQ — Orva", "Frequently asked questions"],
    [Download, "/download", "Download | Orva", "Orva for Desktop"],
  ] as const)("%o at %s names itself canonical, signed out and without a request", async (Page, path, title, h1) => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    show(Page);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(h1);
    await vi.waitFor(() => expect(document.title).toBe(title));
    expect(document.head.querySelector('link[rel="canonical"]')).toHaveAttribute("href", `https://orva.app${path}`);
    expect(meta('meta[name="description"]')).toBeTruthy();
    expect(meta('meta[property="og:image"]')).toBe("https://orva.app/og-image.png");
    expect(meta('meta[property="og:title"]')).toBe(path === "/download" ? "Download — Orva" : title);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it.each(["en", "ja", "ar"])("the questions' structured data is what the page shows, in %s", async (locale) => {
    localStorage.setItem("orva_locale", locale);
    show(Faq);
    const shown = screen.getAllByRole("heading", { level: 2 }).map((h) => ({
      "@type": "Question",
      name: h.textContent,
      acceptedAnswer: { "@type": "Answer", text: h.nextElementSibling!.textContent },
    }));
    expect(shown).toHaveLength(5);
    const scripts = document.head.querySelectorAll('script[type="application/ld+json"]');
    expect(scripts).toHaveLength(1);
    expect(JSON.parse(scripts[0]!.textContent!)).toEqual({
      "@context": "https://schema.org",
      "@type": "FAQPage",
      mainEntity: shown,
    });
    if (locale !== "en") expect(shown[0]!.name).not.toBe("What is Orva?");
  });

  it("the tools page lists every tool by name and dims the platforms still to come", () => {
    show(Tools);
    expect(screen.getAllByRole("heading", { level: 3 })).toHaveLength(18 + 2 + 9);
    const coming = [...document.querySelectorAll("[data-coming]")].map((tile) => tile.querySelector("p")!.textContent);
    expect(coming).toEqual(["iOS", "Android"]);
    // A missing key would show as its own name.
    expect(document.body.textContent).not.toMatch(/tool[A-Z]\w+(Name|Desc)|integ[A-Z]\w+Tagline/);
  });

  it("the download page offers the five tiles and the browser", () => {
    show(Download);
    expect(screen.getAllByRole("link").map((a) => a.getAttribute("href"))).toHaveLength(6);
    expect(screen.getByRole("link", { name: "Open in browser" })).toHaveAttribute("href", "/talk");
  });
});
