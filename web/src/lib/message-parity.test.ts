import { messageParityProblems } from "./message-parity.ts";
import { buildTables, LOCALE_CODES, type MessageGroup, type MessageTable } from "./messages.ts";

// The tables as they stand in src/messages, every language read here whatever
// the page loads eagerly.
const files = import.meta.glob<MessageGroup>(["../messages/*/*.json", "../messages/*/pages/*.json"], {
  eager: true,
  import: "default",
});

test("all eleven languages carry exactly the English keys, shapes, placeholders and tags", () => {
  const tables = buildTables(files);
  expect(new Set(Object.keys(files).map((f) => f.split("/")[2]))).toEqual(new Set(LOCALE_CODES));
  expect(Object.keys(tables.en).length).toBeGreaterThan(0);
  expect(messageParityProblems(tables)).toEqual([]);
});

test("the check reports each kind of departure in a table's shape", () => {
  const en: MessageTable = {
    nav: {
      hello: "Hi {name}",
      legal: "Read the <term>terms</term>",
      group: { a: "A" },
      list: ["x", "y"],
    },
  };
  const broken: MessageTable = {
    nav: {
      hello: "Salut {nom}",
      legal: "Lisez les conditions",
      group: "A",
      list: ["x"],
      extra: "surplus",
    },
  };
  expect(messageParityProblems({ en, fr: broken })).toEqual([
    "fr nav.hello: placeholders [nom], expected [name]",
    "fr nav.legal: tags [], expected [term]",
    "fr nav.group: is a message, not a group",
    "fr nav.list: list of 1, expected 2",
    "fr nav.extra: not in the reference",
  ]);
  expect(messageParityProblems({ en, de: {} })).toEqual(["de nav: missing"]);
});

const FILES = "{count, plural, one {# file} other {# files}}";
const ROLE = "{role, select, admin {Admin} other {Member}}";

test.each([
  ["a kept plural", FILES, "fr", "{count, plural, one {# fichier} other {# fichiers}}", []],
  ["a flattened plural", FILES, "fr", "{count} fichiers", ["count is a plain placeholder, expected a plural"]],
  ["a plain count where the language has no plural", FILES, "ja", "{count}件のファイル", []],
  [
    "a plural without other",
    FILES,
    "fr",
    "{count, plural, one {# fichier}}",
    ["does not parse (missing other clause)"],
  ],
  ["unbalanced braces", "Hi {name}", "fr", "Salut {name", ["has unbalanced braces"]],
  ["a stray closing brace", "Hi {name}", "de", "Hallo {name}}", ["has unbalanced braces"]],
  [
    "a tag left open",
    "Read the <term>terms</term>",
    "fr",
    "Lisez <term>les conditions",
    ["does not parse (unclosed tag)"],
  ],
  [
    "one-word branches",
    "{count, plural, one {file} other {files}}",
    "fr",
    "{count, plural, one {fichier} other {fichiers}}",
    [],
  ],
  ["a select", ROLE, "fr", "{role, select, admin {Administrateur} other {Membre}}", []],
  ["a flattened select", ROLE, "fr", "{role}", ["role is a plain placeholder, expected a select"]],
  [
    "a placeholder lost inside a branch",
    "{count, plural, one {# {category} skill} other {# {category} skills}}",
    "fr",
    "{count, plural, one {# compétence} other {# compétences}}",
    ["placeholders [count], expected [category, count]"],
  ],
  [
    "all six Arabic forms",
    FILES,
    "ar",
    "{count, plural, zero {ملفات} one {ملف} two {ملفان} few {# ملفات} many {# ملفًا} other {# ملف}}",
    [],
  ],
  [
    "a form the language does not have",
    FILES,
    "fr",
    "{count, plural, one {#} few {#} other {#}}",
    ['plural of count has a branch "few", not a plural form of fr'],
  ],
  ["an exact branch", FILES, "de", "{count, plural, =0 {keine} one {# Datei} other {# Dateien}}", []],
  ["a straight apostrophe before a placeholder", "For {name}", "fr", "Pour l'{name}", []],
])("%s", (_name, english, locale, translation, expected) => {
  const en: MessageTable = { ns: { m: english } };
  const other: MessageTable = { ns: { m: translation } };
  expect(messageParityProblems({ en, [locale]: other })).toEqual(expected.map((p) => `${locale} ns.m: ${p}`));
});

test("a reference message that does not parse is reported under its own language", () => {
  const en: MessageTable = { ns: { m: "{count, plural, one {# file}}" } };
  expect(messageParityProblems({ en, fr: { ns: { m: "{count, plural, one {#} other {#}}" } } })).toEqual([
    "en ns.m: does not parse (missing other clause)",
  ]);
});
