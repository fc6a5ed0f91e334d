import { render, screen, within } from "@testing-library/react";
import type { ComponentType } from "react";
import { HelmetProvider } from "react-helmet-async";
import { MemoryRouter } from "react-router";
import { LOCALES } from "../../lib/i18n.tsx";
import Privacy from "./privacy-page.tsx";
import Support from "./support-page.tsx";
import Terms from "./terms-page.tsx";

function show(Page: ComponentType) {
  return render(
    <HelmetProvider>
      <MemoryRouter>
        <Page />
      </MemoryRouter>
    </HelmetProvider>,
  );
}

type Group = Record<string, unknown>;
// Replaces one entry of the English table for a test.
function withEntry(path: string[], value: unknown) {
  let group = LOCALES.en as Group;
  for (const part of path.slice(0, -1)) group = group[part] as Group;
  const key = path.at(-1)!;
  const saved = group[key];
  if (value === undefined) delete group[key];
  else group[key] = value;
  onTestFinished(() => void (group[key] = saved));
}

const section = (title: string) => screen.getByRole("heading", { level: 2, name: title }).closest("section")!;
const mailLinks = () => [...document.querySelectorAll('a[href^="mailto:"]')].map((a) => a.getAttribute("href"));

describe("the privacy policy", () => {
  it("shows its sections in order, the lists as bullets and the sub-processors by name", async () => {
    show(Privacy);
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "What we collect",
      "How we use your data",
      "Data storage",
      "Sub-processors",
      "Your rights",
      "Children's privacy",
      "Data retention",
      "California privacy rights",
      "Contact",
    ]);
    expect(within(section("What we collect")).getAllByRole("listitem")).toHaveLength(10);
    expect(within(section("How we use your data")).getAllByRole("listitem")).toHaveLength(6);
    expect(within(section("Your rights")).getAllByRole("listitem")).toHaveLength(4);
    expect(within(section("Sub-processors")).getAllByRole("listitem")[0]).toHaveTextContent(
      "Google Cloud — hosting, database and encrypted storage",
    );
    expect(within(section("Data storage")).getByRole("link", { name: "account page" })).toHaveAttribute(
      "href",
      "/account",
    );
    await vi.waitFor(() => expect(document.title).toBe("Privacy Policy | Orva"));
    expect(document.head.querySelector('link[rel="canonical"]')).toHaveAttribute(
      "href",
      "https://orva.app/legal/privacy",
    );
  });

  it.each([
    ["missing", undefined],
    ["not a list", "ten things"],
  ])("a list that is %s shows the heading and introduction without bullets", (_case, value) => {
    withEntry(["legal", "privacy", "collect", "bullets"], value);
    withEntry(["legal", "privacy", "subprocessors", "items"], value);
    show(Privacy);
    const collect = section("What we collect");
    expect(collect).toHaveTextContent("To run Orva we collect the following information:");
    expect(within(collect).queryAllByRole("listitem")).toHaveLength(0);
    expect(within(section("Sub-processors")).queryAllByRole("listitem")).toHaveLength(0);
    expect(within(section("How we use your data")).getAllByRole("listitem")).toHaveLength(6);
  });

  it("sends rights requests to the privacy address and the rest to the contact address", () => {
    show(Privacy);
    expect(within(section("Contact")).getByRole("link")).toHaveAttribute("href", "mailto:privacy@orva.app");
    expect(within(section("Children's privacy")).getByRole("link")).toHaveAttribute("href", "mailto:hello@orva.app");
  });
});

describe("the support and terms pages", () => {
  it("a mail link goes to the configured address whatever the text inside the tag says", () => {
    withEntry(["support", "contactBody"], "Write to <email>someone@elsewhere.example</email>.");
    show(Support);
    expect(screen.getByRole("link", { name: "someone@elsewhere.example" })).toHaveAttribute(
      "href",
      "mailto:hello@orva.app",
    );
    expect(mailLinks()).toEqual(["mailto:hello@orva.app", "mailto:hello@orva.app", "mailto:hello@orva.app"]);
  });

  it("the support page sets only its title", async () => {
    show(Support);
    await vi.waitFor(() => expect(document.title).toBe("Support — Orva"));
    expect(document.head.querySelector('link[rel="canonical"], meta[name="description"]')).toBeNull();
    expect(screen.getByRole("link", { name: "Privacy Policy" })).toHaveAttribute("href", "/legal/privacy");
    expect(screen.getByRole("link", { name: "Terms of Service" })).toHaveAttribute("href", "/legal/terms");
  });

  it("the terms end with the contact section and its mail link", async () => {
    show(Terms);
    const titles = screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent);
    expect(titles[0]).toBe("Use of the service");
    expect(titles.at(-1)).toBe("Contact");
    expect(mailLinks()).toEqual(["mailto:hello@orva.app"]);
    expect(document.body.textContent).not.toMatch(/terms\.s\d/);
    await vi.waitFor(() =>
      expect(document.head.querySelector('link[rel="canonical"]')).toHaveAttribute(
        "href",
        "https://orva.app/legal/terms",
      ),
    );
  });
});
