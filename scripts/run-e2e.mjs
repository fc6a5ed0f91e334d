#!/usr/bin/env node
// Runs the end-to-end test files a few at a time, each on a display, session bus and window manager
// of its own, so that one file's windows, focus, global keys and bus names never meet another's.
// The longest files start first: each run keeps the durations it saw in the build tree.
//
//   node scripts/run-e2e.mjs [file...]     (ORVA_E2E_LANES sets how many files run at once)
//
// Prints each file's TAP output whole as it ends, then "# pass N", "# fail N" and the failed tests
// as "not ok - <file>: <name>" lines.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// Absolute, as the files build beside it from other working directories.
const program = path.resolve(process.env.ORVA_BIN ?? path.join(root, "build/test/orva"));
const buildDir = path.dirname(program);
const durationsFile = path.join(buildDir, "e2e-durations.json");
const lanes = Math.max(1, Number(process.env.ORVA_E2E_LANES ?? 4));

function findTests(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return findTests(full);
    return entry.name.endsWith(".test.mjs") ? [full] : [];
  });
}

const files = process.argv.length > 2 ? process.argv.slice(2).map((f) => path.resolve(f)) : findTests(path.join(root, "tests/e2e"));
const known = existsSync(durationsFile) ? JSON.parse(readFileSync(durationsFile, "utf8")) : {};
const name = (file) => path.relative(root, file);
// Unknown files first (they may be long), then the longest.
const queue = [...files].sort((a, b) => (known[name(b)] ?? Infinity) - (known[name(a)] ?? Infinity) || a.localeCompare(b));

// What runs now, so that a run that is itself stopped (Ctrl+C, a CI time-out) ends it too.
const running = new Set();
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    for (const child of running) {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        child.kill("SIGTERM");
      }
    }
    process.exit(130);
  });
}

/** Starts a private X server and resolves with its display name, read from -displayfd (no race on numbers). */
function startDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    running.add(server);
    server.on("exit", () => running.delete(server));
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ server, display: `:${text.trim()}` });
    });
    server.on("error", reject);
    server.on("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named its display`)));
  });
}

/** Runs one file on a display of its own; resolves with its output, its tally and its duration. */
async function runFile(file) {
  const started = Date.now();
  const { server, display } = await startDisplay();
  const script = [
    `openbox --config-file "${path.join(root, "tests/support/openbox-rc.xml")}" >/dev/null 2>&1 & wm=$!`,
    `node --test --test-concurrency=1 --test-reporter=tap "$0"; rc=$?`,
    "kill $wm 2>/dev/null; exit $rc",
  ].join("\n");
  // A process group of its own, which a stopped run ends whole.
  const child = spawn("dbus-run-session", ["--", "bash", "-c", script, file], {
    env: { ...process.env, ORVA_BIN: program, DISPLAY: display },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  running.add(child);
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const code = await new Promise((resolve) => child.on("close", resolve));
  running.delete(child);
  server.kill();
  const count = (label) => Number(new RegExp(`^# ${label} (\\d+)$`, "m").exec(output)?.[1] ?? NaN);
  const failedNames = [...output.matchAll(/^not ok \d+ - (.*)$/gm)].map((m) => m[1]);
  let pass = count("pass");
  let fail = count("fail");
  // A file that ended without its summary (it crashed or hung up) counts as one failure.
  if (Number.isNaN(pass) || Number.isNaN(fail)) {
    pass = Number.isNaN(pass) ? 0 : pass;
    fail = Math.max(1, Number.isNaN(fail) ? 0 : fail);
    failedNames.push(`(ended with status ${code} before its summary)`);
  }
  return { output, pass, fail, failedNames, seconds: (Date.now() - started) / 1000 };
}

const results = new Map();
async function lane() {
  for (let file = queue.shift(); file; file = queue.shift()) {
    const result = await runFile(file);
    results.set(file, result);
    process.stdout.write(`# == ${name(file)} (${result.seconds.toFixed(0)} s)\n${result.output}\n`);
  }
}

const started = Date.now();
await Promise.all(Array.from({ length: Math.min(lanes, queue.length) }, lane));

writeFileSync(
  durationsFile,
  JSON.stringify({ ...known, ...Object.fromEntries([...results].map(([f, r]) => [name(f), Math.round(r.seconds)])) }, null, 1),
);
let pass = 0;
let fail = 0;
const failed = [];
for (const [file, r] of results) {
  pass += r.pass;
  fail += r.fail;
  for (const n of r.failedNames) failed.push(`${name(file)}: ${n}`);
}
console.log(`# e2e: ${results.size} files in ${((Date.now() - started) / 1000).toFixed(0)} s on ${lanes} lanes`);
for (const f of failed) console.log(`not ok - ${f}`);
console.log(`# pass ${pass}`);
console.log(`# fail ${fail}`);
process.exit(fail === 0 ? 0 : 1);
