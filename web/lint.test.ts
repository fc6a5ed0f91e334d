// The lint's layering, tried on a small project laid out like this one.
import { ESLint } from "eslint";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";

const FILES: Record<string, string> = {
  "src/lib/bridge.ts": "export const bridge = 1;\n",
  "src/app/routes.tsx": 'import { page } from "../features/talk/page.ts";\nexport const routes = [page];\n',
  "src/features/notes/page.ts": "export const notes = 1;\n",
  "src/features/talk/page.ts": "export const page = 1;\n",
};

// [what, file, its text, the rules it breaks]
const CASES: [string, string, string, string[]][] = [
  [
    "an area uses its own files",
    "src/features/talk/parts/view.ts",
    'import { page } from "../page.ts";\nexport const v = page;\n',
    [],
  ],
  [
    "an area uses src/lib",
    "src/features/talk/a.ts",
    'import { bridge } from "../../lib/bridge.ts";\nexport const a = bridge;\n',
    [],
  ],
  [
    "an area imports another area",
    "src/features/talk/b.ts",
    'import { notes } from "../notes/page.ts";\nexport const b = notes;\n',
    ["boundaries/dependencies"],
  ],
  [
    "an area loads another area lazily",
    "src/features/talk/c.ts",
    'export const c = () => import("../notes/page.ts");\n',
    ["boundaries/dependencies"],
  ],
  [
    "an area imports the app",
    "src/features/talk/d.ts",
    'import { routes } from "../../app/routes.tsx";\nexport const d = routes;\n',
    ["boundaries/dependencies"],
  ],
  [
    "src/lib imports an area",
    "src/lib/e.ts",
    'import { page } from "../features/talk/page.ts";\nexport const e = page;\n',
    ["boundaries/dependencies"],
  ],
  [
    "src/lib imports the app",
    "src/lib/f.ts",
    'import { routes } from "../app/routes.tsx";\nexport const f = routes;\n',
    ["boundaries/dependencies"],
  ],
  [
    "the app composes areas and src/lib",
    "src/app/layout.tsx",
    'import { page } from "../features/talk/page.ts";\nimport { bridge } from "../lib/bridge.ts";\nexport const l = [page, bridge];\n',
    [],
  ],
  [
    "an area calls fetch",
    "src/features/talk/g.ts",
    'export const g = () => fetch("/api/x");\n',
    ["no-restricted-syntax"],
  ],
  [
    "an area reaches the bridge object",
    "src/features/talk/h.ts",
    'export const h = () => ["__SHELL__" in window, window.__SHELL__];\n',
    ["no-restricted-syntax", "no-restricted-syntax"],
  ],
  ["src/lib calls fetch", "src/lib/i.ts", 'export const i = () => fetch("/api/x");\n', []],
  [
    "a page's test stands in for the bridge object",
    "src/features/talk/page.test.ts",
    "export const j = () => { window.__SHELL__ = undefined; };\n",
    [],
  ],
];

let root = "";
let results: Map<string, string[]>;

beforeAll(async () => {
  root = mkdtempSync(path.join(tmpdir(), "orva-lint-"));
  const all = { ...FILES, ...Object.fromEntries(CASES.map(([, file, text]) => [file, text])) };
  for (const [file, text] of Object.entries(all)) {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), text);
  }
  const eslint = new ESLint({
    cwd: root,
    overrideConfigFile: path.resolve(import.meta.dirname, "eslint.config.js"),
    overrideConfig: { settings: { "boundaries/root-path": root } },
  });
  const linted = await eslint.lintFiles(["src"]);
  results = new Map(linted.map((r) => [path.relative(root, r.filePath), r.messages.map((m) => m.ruleId ?? m.message)]));
}, 60_000);

afterAll(() => rmSync(root, { recursive: true, force: true }));

test.each(CASES)("%s", (_what, file, _text, broken) => {
  expect(results.get(file)).toEqual(broken);
});

test("the project's own files are clean", () => {
  for (const file of Object.keys(FILES)) expect(results.get(file), file).toEqual([]);
});
