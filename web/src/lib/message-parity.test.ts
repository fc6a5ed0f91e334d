import { LOCALES } from "./i18n.tsx";
import { messageParityProblems } from "./message-parity.ts";
import { LOCALE_CODES, type MessageTable } from "./messages.ts";

test("all eleven languages carry exactly the English keys, shapes, placeholders and tags", () => {
  expect(Object.keys(LOCALES)).toEqual([...LOCALE_CODES]);
  expect(Object.keys(LOCALES.en).length).toBeGreaterThan(0);
  expect(messageParityProblems(LOCALES)).toEqual([]);
});

test("the check reports each kind of departure from English", () => {
  const en: MessageTable = {
    nav: {
      hello: "Hi {name}",
      count: "{count, plural, one {# file} other {# files}}",
      legal: "Read the <term>terms</term>",
      group: { a: "A" },
      list: ["x", "y"],
    },
  };
  const broken: MessageTable = {
    nav: {
      hello: "Salut {nom}",
      count: "{count} fichiers",
      legal: "Lisez les conditions",
      group: "A",
      list: ["x"],
      extra: "surplus",
    },
  };
  const ja: MessageTable = { nav: { ...en.nav!, count: "{count}件のファイル" } };
  expect(messageParityProblems({ en, fr: broken, ja })).toEqual([
    "fr nav.hello: placeholders [nom], expected [name]",
    "fr nav.legal: tags [], expected [term]",
    "fr nav.group: is a message, not a group",
    "fr nav.list: list of 1, expected 2",
    "fr nav.extra: not in the reference",
  ]);
  expect(messageParityProblems({ en, de: {} })).toEqual(["de nav: missing"]);
});
