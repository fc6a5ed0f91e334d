// Lint of the web application. Beyond the recommended sets it holds the
// layering: a page area (src/features/<area>) uses only itself and src/lib;
// src/lib uses neither pages nor the app; src/app composes both. Only src/lib
// reaches the shell's bridge object or the network.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import boundaries from "eslint-plugin-boundaries";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const LIB_ONLY = "only src/lib reaches the shell's bridge object and the network: use its bridge or API client";

export default defineConfig(
  { ignores: ["node_modules/", "public/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: {
      ecmaVersion: 2023,
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    // useStandIn and its kind are test set-up, not React hooks.
    files: ["**/*.test.{ts,tsx}"],
    rules: { "react-hooks/rules-of-hooks": "off" },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { boundaries },
    settings: {
      "import/resolver": { node: { extensions: [".ts", ".tsx", ".js", ".mjs"] } },
      "boundaries/elements": [
        { type: "feature", pattern: "src/features/*", capture: ["area"], partialMatch: false },
        { type: "app", pattern: "src/app", partialMatch: false },
        { type: "lib", pattern: "src/lib", partialMatch: false },
      ],
    },
    rules: {
      "boundaries/dependencies": [
        "error",
        {
          default: "allow",
          policies: [
            {
              from: { element: { type: "feature" } },
              disallow: { to: { element: { types: ["feature", "app"] } } },
              message: "a page area uses only itself and src/lib, never another area or src/app",
            },
            {
              from: { element: { type: "feature" } },
              allow: { to: { element: { type: "feature", captured: { area: "{{ from.element.captured.area }}" } } } },
            },
            {
              from: { element: { type: "lib" } },
              disallow: { to: { element: { types: ["feature", "app"] } } },
              message: "src/lib is shared by every page: it imports neither pages nor the app",
            },
          ],
        },
      ],
    },
  },
  {
    // Tests may stand in for the bridge object or the network.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/lib/**", "**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-syntax": [
        "error",
        { selector: "MemberExpression[property.name='__SHELL__']", message: LIB_ONLY },
        { selector: "Literal[value='__SHELL__']", message: LIB_ONLY },
        { selector: "CallExpression[callee.name='fetch']", message: LIB_ONLY },
        { selector: "MemberExpression[property.name='fetch']", message: LIB_ONLY },
      ],
    },
  },
);
