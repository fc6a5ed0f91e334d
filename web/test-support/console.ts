// Console lines a test expects, kept out of the run's output; any other line still prints.
import { vi } from "vitest";

/** For the rest of the test, console.error calls whose first argument is one of `expected` print nothing. */
export function quietErrors(...expected: string[]): void {
  const print = console.error.bind(console);
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => {
    if (!expected.includes(String(args[0]))) print(...args);
  });
}

/** What the particle body logs where the page has no WebGL, as in jsdom. */
export const NO_WEBGL = "ParticleOrb: WebGL not supported";
