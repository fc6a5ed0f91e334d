import { render, screen } from "@testing-library/react";
import { DownloadGrid } from "./download-grid.tsx";
import { JsonLd } from "./json-ld.tsx";

test("the five tiles link to the installers and open the stores in a new tab", () => {
  render(<DownloadGrid />);
  const tiles = screen.getAllByRole("link");
  expect(tiles.map((a) => [a.dataset.platform, a.getAttribute("href"), a.getAttribute("target")])).toEqual([
    ["macos", "https://storage.googleapis.com/orva-releases/latest/Orva-macos.dmg", null],
    ["windows", "https://storage.googleapis.com/orva-releases/latest/Orva-windows-setup.exe", null],
    ["linux", "https://storage.googleapis.com/orva-releases/latest/Orva-linux.AppImage", null],
    ["ios", expect.stringMatching(/^https:\/\/apps\.apple\.com\//), "_blank"],
    ["android", "https://play.google.com/store/apps/details?id=app.orva.android", "_blank"],
  ]);
  expect(tiles[0]).toHaveTextContent("macOSApple Silicon · macOS 11+Download →");
  expect(tiles[3]).toHaveTextContent("App Store →");
  for (const store of tiles.slice(3)) expect(store.getAttribute("rel")).toContain("noopener");
});

test("structured data goes to the head as JSON that no text can close the script with", () => {
  const view = render(<JsonLd schema={[{ name: "</script><script>alert(1)</script>" }, { n: 2 }]} />);
  const scripts = document.head.querySelectorAll('script[type="application/ld+json"]');
  expect(scripts).toHaveLength(2);
  expect(scripts[0]!.innerHTML).not.toContain("<");
  expect(JSON.parse(scripts[0]!.textContent!)).toEqual({ name: "</script><script>alert(1)</script>" });
  view.unmount();
  expect(document.head.querySelectorAll('script[type="application/ld+json"]')).toHaveLength(0);
});
