// What the voice benchmarks share: a spoken sentence cut hard where its voice
// ends, the real program (test build) on a private PulseAudio daemon with a
// page bundle loaded and signed in to the main service's stand-in, the times
// requests reach the stand-in.
// Times are epoch milliseconds (performance.timeOrigin + performance.now()) on
// both sides, so the page's marks and these line up to a millisecond or so.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { root, sleep } from "../reference/driver.mjs";
import { SENTENCE } from "../../tests/e2e/support/audio-fixtures.mjs";
export { startSpokenProgram } from "../../tests/e2e/support/spoken-program.mjs";

export const SILENCE_MS = 1100;
export const epochNow = () => performance.timeOrigin + performance.now();
export const standInModule = () => import(path.join(root, "web/test-support/stand-in-server.mjs"));

/** A new phase against the detector's 33 ms tick before each utterance. */
export const nextPhase = () => sleep(300 + Math.random() * 200);

/** The sentence from espeak-ng at 48 kHz; trailing sound under a tenth of full scale is cut, so the voice stops where the file ends. */
export function makeUtterance() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-bench-voice-"));
  const file = path.join(dir, "utterance.wav");
  execFileSync("espeak-ng", ["-w", path.join(dir, "said.wav"), SENTENCE]);
  execFileSync("sox", [path.join(dir, "said.wav"), "-r", "48000", "-c", "1", "-b", "16", file,
    "reverse", "silence", "1", "0.005", "10%", "reverse", "pad", "0.3", "0"]);
  const seconds = Number(execFileSync("soxi", ["-D", file], { encoding: "utf8" }).trim());
  return { file, seconds, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** When each request (by method and path prefix) reached the service: its headers' arrival. */
export function recordArrivals(service) {
  const seen = [];
  service.server.prependListener("request", (req) => seen.push({ at: epochNow(), method: req.method, url: req.url }));
  return {
    list: (method, prefix) => seen.filter((r) => r.method === method && r.url.startsWith(prefix)).map((r) => r.at),
    /** The first such arrival after `since`, or undefined. */
    firstAfter: (method, prefix, since) =>
      seen.find((r) => r.method === method && r.url.startsWith(prefix) && r.at >= since)?.at,
  };
}

/** Polls `check` every 5 ms until it gives a value; fails with `what` after `timeoutMs`. */
export async function waitUntil(check, timeoutMs, what) {
  const end = epochNow() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined && value !== null && value !== false) return value;
    if (epochNow() > end) throw new Error(`no ${what} within ${timeoutMs} ms`);
    await sleep(5);
  }
}

