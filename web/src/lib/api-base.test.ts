import { apiFetch, baseFetch, resolveApiBase } from "./api-client.ts";

describe("resolveApiBase", () => {
  const prod = "https://api.example.test";
  it.each([
    [
      "the build-time address wins",
      { defineBase: "https://build.test", envApiBase: "https://env.test", isDev: true },
      "https://build.test",
    ],
    [
      "then the build environment",
      { defineBase: "", envApiBase: "https://env.test/", isDev: true },
      "https://env.test",
    ],
    ["then the development service on 8080", { isDev: true, isDesktopShell: true }, "http://localhost:8080"],
    ["then the release address inside the shell", { isDesktopShell: true }, prod],
    ["else the page's own origin", { isDesktopShell: false }, ""],
  ])("%s", (_, inputs, expected) => {
    expect(resolveApiBase({ productionBase: prod, ...inputs })).toBe(expected);
  });
});

describe("with the page's own origin as base", () => {
  const urls: string[] = [];
  const heads: Headers[] = [];
  beforeEach(() => {
    urls.length = 0;
    heads.length = 0;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      urls.push(String(input));
      heads.push(new Headers(init?.headers));
      return new Response("{}", { status: 200 });
    });
  });

  it("baseFetch keeps the /api prefix while apiFetch drops it", async () => {
    await baseFetch("/api/events");
    await apiFetch("/api/events");
    expect(urls).toEqual(["/api/events", "/events"]);
  });

  it("never sends a token to a sister service without a configured address", async () => {
    localStorage.setItem("orva_token", "a-1");
    await apiFetch("/api/permits/applications");
    expect(urls).toEqual(["/permits/applications"]);
    expect(heads[0]!.has("authorization")).toBe(false);
  });
});
