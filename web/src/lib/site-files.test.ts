import { readFileSync } from "node:fs";
import path from "node:path";
import { ANDROID_PACKAGE, COMPANY_NAME, CONTACT_EMAIL, IOS_APP_ID, OG_IMAGE, SITE_URL } from "./site-settings.ts";

// The files served as they are from the site's root.
const file = (name: string) => readFileSync(path.resolve(__dirname, "../../public", name));
const text = (name: string) => file(name).toString("utf8");

test("the sitemap lists the sixteen public addresses on the configured site", () => {
  const locations = [...text("sitemap.xml").matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => m[1]);
  const paths = ["/", "/download", "/faq", "/features/memory", "/features/tools", "/legal/privacy", "/legal/terms"];
  const countries = ["us", "jm", "tt", "bb", "gy", "ag", "gd", "lc", "vc"].map((c) => `/c/${c}`);
  expect(locations).toEqual([...paths, ...countries].map((p) => SITE_URL + p));
});

test("robots allows every crawler, names the sixteen, and ends with the sitemap", () => {
  const lines = text("robots.txt").trimEnd().split("\n");
  expect(lines.some((l) => /^disallow/i.test(l))).toBe(false);
  const agents = lines.filter((l) => l.startsWith("User-agent: ")).map((l) => l.slice(12));
  expect(agents).toEqual(
    ["*", "GPTBot", "OAI-SearchBot", "ChatGPT-User", "ClaudeBot", "anthropic-ai", "Claude-Web", "PerplexityBot"]
      .concat(["Perplexity-User", "Google-Extended", "Applebot-Extended", "Amazonbot", "CCBot", "cohere-ai"])
      .concat(["Bytespider", "Diffbot", "Timpibot"]),
  );
  // Every group allows the whole site.
  lines.forEach((l, i) => l.startsWith("User-agent: ") && expect(lines[i + 1]).toBe("Allow: /"));
  expect(lines.at(-1)).toBe(`Sitemap: ${SITE_URL}/sitemap.xml`);
});

test("the manifest starts an installed app at the talk page, standalone, portrait, on black", () => {
  expect(JSON.parse(text("manifest.json"))).toMatchObject({
    name: "Orva",
    start_url: "/talk",
    display: "standalone",
    orientation: "portrait",
    background_color: "#000000",
    icons: [{ src: "/orva-logo.svg", type: "image/svg+xml", purpose: "any maskable" }],
  });
});

test("the association files name the configured apps", () => {
  const android = JSON.parse(text(".well-known/assetlinks.json"));
  expect(android[0].target.package_name).toBe(ANDROID_PACKAGE);
  const ios = JSON.parse(text(".well-known/apple-app-site-association"));
  expect(ios.applinks.details).toEqual([expect.objectContaining({ appIDs: [IOS_APP_ID] })]);
  expect(ios.applinks.details[0].components.map((c: Record<string, string>) => c["/"])).toEqual(["/auth/callback"]);
  expect(ios.webcredentials.apps).toEqual([IOS_APP_ID]);
});

test("the SMS page stands alone: no script, not indexed, the company and its contact address", () => {
  const html = text("sms-consent.html");
  expect(html).not.toMatch(/<script/i);
  expect(html).toContain('<meta name="robots" content="noindex" />');
  expect(html).toContain(`<title>SMS Notifications &amp; Consent — ${COMPANY_NAME}</title>`);
  expect(html).toContain(`href="mailto:${CONTACT_EMAIL}"`);
  expect([...html.matchAll(/<h2>([^<]*)<\/h2>/g)].map((m) => m[1])).toEqual([
    "What messages we send",
    "How users opt in (consent)",
    "Sample messages",
    "Message frequency",
    "Opt out &amp; help",
    "Privacy",
  ]);
  expect(html).toContain(`${SITE_URL}/legal/privacy`);
  expect(text("llms.txt")).toContain(COMPANY_NAME);
});

test("the document's default preview picture is the configured absolute one", () => {
  const html = readFileSync(path.resolve(__dirname, "../../index.html"), "utf8");
  const pictures = [...html.matchAll(/<meta (?:property|name)="(?:og|twitter):image" content="([^"]*)"/g)].map(
    (m) => m[1],
  );
  expect(pictures).toEqual([OG_IMAGE, OG_IMAGE]);
  expect(OG_IMAGE.startsWith(`${SITE_URL}/`)).toBe(true);
});

test("the artwork has its sizes: six 32-bit PNG images in the icon, RGBA pictures", () => {
  const ico = file("favicon.ico");
  expect(ico.readUInt16LE(2)).toBe(1); // an icon
  const entries = Array.from({ length: ico.readUInt16LE(4) }, (_, i) => {
    const at = 6 + 16 * i;
    const data = ico.subarray(ico.readUInt32LE(at + 12));
    return { size: ico[at] || 256, bits: ico.readUInt16LE(at + 6), png: data.subarray(1, 4).toString() === "PNG" };
  });
  expect(entries).toEqual([16, 24, 32, 48, 64, 256].map((size) => ({ size, bits: 32, png: true })));

  // Width, height and colour type (6: RGBA) from each PNG's header.
  const png = (name: string) => {
    const data = file(name);
    return [data.readUInt32BE(16), data.readUInt32BE(20), data[25]];
  };
  expect(png("apple-touch-icon.png")).toEqual([512, 512, 6]);
  expect(png("orva-app-icon-1024.png")).toEqual([1024, 1024, 6]);
  expect(png("og-image.png")).toEqual([1200, 630, 6]);
  const logo = text("orva-logo.svg");
  expect(logo).toMatch(/viewBox="0 0 234 110" width="234" height="110"/);
  expect(logo.match(/<path class="c"/g)).toHaveLength(4);
});
