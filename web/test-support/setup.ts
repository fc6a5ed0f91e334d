import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { LOCALE_CODES, loadMessageTable, loadPageMessages } from "../src/lib/messages.ts";

// jsdom has no canvas drawing and reports each attempt; here a canvas offers no context, as a
// browser without WebGL or 2D drawing would.
HTMLCanvasElement.prototype.getContext = (() => null) as HTMLCanvasElement["getContext"];

// A find waits for what the page shows; the bound only says how soon a broken case reports. Beside
// the other suites a busy machine took longer than the library's one second for a passing one.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
});

// Every language's tables are lazy chunks in the build; tests read them all.
await Promise.all(LOCALE_CODES.flatMap((code) => [loadMessageTable(code), loadPageMessages(code)]));
