import { render, renderHook } from "@testing-library/react";
import {
  applyDocumentLocale,
  createTranslator,
  getLocale,
  LOCALES,
  useTranslations,
  useTranslationsWithFallback,
} from "./i18n.tsx";
import type { MessageTable } from "./messages.ts";

const table: MessageTable = {
  docs: {
    count: "{count, plural, one {# document} other {# documents}}",
    exact: "{count, plural, =1 {just one} one {# item} other {# items}}",
    nested: "You have {count, plural, one {# other {category} skill} other {# other {category} skills}}",
    greeting: "Hello {name}, welcome to {place}",
    empty: "No documents yet. Ask Orva to write one in <link>talk</link>.",
    mixed: "{who} uses <b>{tool}</b> now",
    group: { title: "Title" },
    list: ["first", "second"],
  },
};

const ARABIC = "{count, plural, zero {لا شيء} one {واحد} two {اثنان} few {# قليلة} many {# كثيرة} other {# أخرى}}";

describe("t", () => {
  const t = createTranslator(table, "en", "docs");

  it("fills placeholders and leaves unknown ones", () => {
    expect(t("greeting", { name: "Ada" })).toBe("Hello Ada, welcome to {place}");
    expect(t("greeting")).toBe("Hello {name}, welcome to {place}");
  });

  it.each([
    [0, "0 documents"],
    [1, "1 document"],
    [2, "2 documents"],
    [3, "3 documents"],
    [11, "11 documents"],
    [100, "100 documents"],
    ["5", "5 documents"],
    [1234567, "1234567 documents"],
  ])("English plural of %j is %j", (count, text) => {
    expect(t("count", { count })).toBe(text);
  });

  it.each([
    [0, "لا شيء"],
    [1, "واحد"],
    [2, "اثنان"],
    [3, "3 قليلة"],
    [11, "11 كثيرة"],
    [100, "100 أخرى"],
  ])("Arabic plural of %i uses its own category", (count, text) => {
    const ar = createTranslator({ x: { m: ARABIC } }, "ar", "x");
    expect(ar("m", { count })).toBe(text);
  });

  it("falls back to other when the language lacks the category's branch", () => {
    const ar = createTranslator({ x: { m: "{count, plural, one {# كتاب} other {# كتب}}" } }, "ar", "x");
    expect([0, 2, 3, 11].map((count) => ar("m", { count }))).toEqual(["0 كتب", "2 كتب", "3 كتب", "11 كتب"]);
  });

  it("prefers an exact branch and keeps nested placeholders for substitution", () => {
    expect(t("exact", { count: 1 })).toBe("just one");
    expect(t("exact", { count: 2 })).toBe("2 items");
    expect(t("nested", { count: 2, category: "design" })).toBe("You have 2 other design skills");
  });

  it("leaves a plural block whose argument is missing as written", () => {
    expect(t("count", { other: 1 })).toBe("{count, plural, one {# document} other {# documents}}");
  });

  it.each([["missing"], ["group"], ["list"], ["greeting.deeper.still"], ["constructor"]])(
    "gives back the key %s when it names no message",
    (key) => {
      expect(t(key)).toBe(key);
    },
  );

  it("t.raw hands back values unchanged and nothing for misses", () => {
    expect(t.raw("list")).toEqual(["first", "second"]);
    expect(t.raw("group.title")).toBe("Title");
    expect(t.raw("list.1")).toBe("second");
    expect(t.raw("missing")).toBeUndefined();
  });

  it("a missing namespace gives back every key", () => {
    expect(createTranslator(table, "en", "learn")("title")).toBe("title");
    expect(createTranslator(table, "en")("docs.group.title")).toBe("Title");
  });
});

describe("t.rich", () => {
  const t = createTranslator(table, "en", "docs");

  it("renders tag pairs through the caller's renderer", () => {
    const link = vi.fn((chunk: string) => <a href="/talk">{chunk}</a>);
    const { container } = render(<p>{t.rich("empty", { link })}</p>);
    expect(link).toHaveBeenCalledExactlyOnceWith("talk");
    expect(container.innerHTML).toBe('<p>No documents yet. Ask Orva to write one in <a href="/talk">talk</a>.</p>');
    expect(container.firstChild!.childNodes).toHaveLength(3);
  });

  it("gives one plain string for placeholders without tags", () => {
    expect(t.rich("greeting", { name: "Ada", place: 7 })).toBe("Hello Ada, welcome to 7");
  });

  it("hands the raw inner text to the renderer and inserts element values as pieces", () => {
    const b = vi.fn((chunk: string) => <strong>{chunk}</strong>);
    const { container } = render(<p>{t.rich("mixed", { who: <em>Ada</em>, b })}</p>);
    expect(b).toHaveBeenCalledWith("{tool}");
    expect(container.innerHTML).toBe("<p><em>Ada</em> uses <strong>{tool}</strong> now</p>");
  });

  it("leaves tags without a renderer in the text", () => {
    expect(t.rich("empty", { other: "x" })).toBe("No documents yet. Ask Orva to write one in <link>talk</link>.");
  });
});

describe("language choice", () => {
  function withBrowserLanguage(language: string | undefined) {
    vi.spyOn(navigator, "language", "get").mockReturnValue(language as string);
  }

  it.each([
    ["fr", "de-DE", "fr"],
    ["pt-BR", "de-DE", "en"],
    ["xx", "de-DE", "en"],
    ["", "de-DE", "en"],
    [null, "pt-BR", "pt"],
    [null, "sv-SE", "en"],
    [null, undefined, "en"],
  ])("stored %j with browser %j gives %s", (stored, browser, expected) => {
    if (stored !== null) localStorage.setItem("orva_locale", stored);
    withBrowserLanguage(browser);
    expect(getLocale()).toBe(expected);
  });

  it("gives English when storage refuses access", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    withBrowserLanguage("fr-FR");
    expect(getLocale()).toBe("en");
  });

  it.each([
    ["ar", "rtl"],
    ["ar-EG", "rtl"],
    ["en", "ltr"],
  ])("applyDocumentLocale(%s) sets dir %s", (code, dir) => {
    applyDocumentLocale(code);
    expect(document.documentElement.dir).toBe(dir);
    expect(document.documentElement.lang).toBe(code);
  });

  it("useTranslations follows the stored language and keeps one translator per pair", () => {
    localStorage.setItem("orva_locale", "de");
    const { result, rerender } = renderHook(() => useTranslations("appError"));
    const first = result.current;
    rerender();
    expect(result.current).toBe(first);
    expect(first("title")).toBe(LOCALES.de.appError!.title);
    localStorage.setItem("orva_locale", "ar");
    rerender();
    expect(result.current).not.toBe(first);
    expect(result.current("title")).toBe(LOCALES.ar.appError!.title);
  });

  it("useTranslationsWithFallback takes the table's text, else its own English with the values filled in", () => {
    localStorage.setItem("orva_locale", "de");
    const own = { title: "Own title", count: "{n} left of {n}", missing: "Only here, {who}" } as const;
    const { result } = renderHook(() => useTranslationsWithFallback("appError", own));
    expect(result.current("title")).toBe(LOCALES.de.appError!.title);
    expect(result.current("missing", { who: "Ada" })).toBe("Only here, Ada");
    const { result: absent } = renderHook(() => useTranslationsWithFallback("noSuchNamespace", own));
    expect(absent.current("count", { n: 3 })).toBe("3 left of 3");
    expect(absent.current("title")).toBe("Own title");
  });
});
