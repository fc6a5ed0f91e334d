// Shared by the start-up and IPC benchmarks: start a program (ours or the
// reference window) directly or under WebKitWebDriver, each in its own process
// group and home, and end exactly what was started.
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, readlinkSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  QUIET_FEED,
  childrenOf as processChildren,
  freePort,
  freshHome,
  request as webDriverRequest,
} from "../../tests/e2e/harness.mjs";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function parseArgs(argv, defaults) {
  const out = { ...defaults };
  for (let i = 0; i < argv.length; i++) {
    const m = /^--([\w-]+)(?:=(.*))?$/.exec(argv[i]);
    if (!m) throw new Error(`unknown argument ${argv[i]}`);
    const key = m[1].replace(/-(\w)/g, (_, c) => c.toUpperCase());
    const value = m[2] ?? argv[++i];
    out[key] = typeof defaults[key] === "number" ? Number(value) : value;
  }
  return out;
}

export function binaries(opts) {
  const build = opts.build ?? process.env.BENCH_BUILD_DIR ?? path.join(root, "build-bench");
  const sides = {
    orva: opts.orva ?? path.join(build, "orva"),
    reference: opts.reference ?? path.join(build, "bench/reference/reference_view"),
  };
  for (const [name, bin] of Object.entries(sides))
    if (!existsSync(bin)) throw new Error(`${name} binary missing: ${bin} (run bench/run.sh, which builds it)`);
  return sides;
}

// A fresh home whose update check at start goes to a loopback port where nothing listens.
export function makeHome(tag) {
  const home = freshHome(`bench-${tag}`);
  return { ...home, env: { ...home.env, ...QUIET_FEED } };
}

// The processes `parent` started, by their ids, from /proc.
const childrenOf = (parent) => processChildren(parent).map((p) => p.pid);

function executableOf(pid) {
  try {
    return path.basename(readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return "";
  }
}

// Proportional set size of `pid` in KiB (its smaps_rollup), or null once it has ended.
export function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : null;
  } catch {
    return null;
  }
}

function groupAlive(pgid) {
  try {
    execFileSync("pgrep", ["-g", String(pgid)], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// Ends the process group we started (by its id) and waits until it is empty.
export async function endGroup(pgid, timeoutMs = 5000) {
  try {
    process.kill(-pgid, "SIGTERM");
  } catch {
    return;
  }
  const end = Date.now() + timeoutMs;
  while (groupAlive(pgid)) {
    if (Date.now() > end) {
      try {
        process.kill(-pgid, "SIGKILL");
      } catch {}
      await sleep(100);
      return;
    }
    await sleep(20);
  }
}

export function spawnGroup(bin, args, env, logFile) {
  const child = spawn(bin, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  child.exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  child.log = () => log;
  child.saveLog = () => logFile && writeFileSync(logFile, log);
  return child;
}

// A page script may run up to the session's script timeout set below.
const SCRIPT_MS = 300000;
const request = (port, method, url, body) => webDriverRequest(port, method, url, body, SCRIPT_MS + 30000);

// A page of our origin that runs no script of the app: what the messaging benchmarks
// load on both sides, so that neither page's own work (the program's app does more inside
// the shell) is counted as the messaging's.
export const QUIET_PAGE = "app://localhost/sms-consent.html";

// Starts `bin` under WebKitWebDriver, on `page` if given; `run(body, ...args)` runs an
// async function body in its page and returns what it returns.
export async function startDriven(bin, { env = {}, tag = "driven", page } = {}) {
  const home = makeHome(tag);
  const port = await freePort();
  const driver = spawnGroup("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { ...home.env, ...env });
  for (let i = 0; ; i++) {
    try {
      await request(port, "GET", "/status");
      break;
    } catch {
      if (i > 200) throw new Error(`WebKitWebDriver did not start: ${driver.log()}`);
      await sleep(50);
    }
  }
  const session = await request(port, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: bin, args: [] } } },
  });
  const id = session.sessionId;
  await request(port, "POST", `/session/${id}/timeouts`, { script: SCRIPT_MS });
  if (page) await request(port, "POST", `/session/${id}/url`, { url: page });
  const app = {
    // The program: the driver's child.
    program() {
      return childrenOf(driver.pid).find((pid) => executableOf(pid) === path.basename(bin));
    },
    // The web process of this page: a child of the program.
    webProcess() {
      const program = app.program();
      return program && childrenOf(program).find((pid) => executableOf(pid).startsWith("WebKitWebProcess"));
    },
    async run(body, ...args) {
      const r = await request(port, "POST", `/session/${id}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
                 (async (...a) => { ${body} })(...Array.from(arguments).slice(0, -1))
                   .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));`,
        args,
      });
      if (r && "err" in r) throw new Error(`page script failed in ${tag}: ${r.err}`);
      return r.ok;
    },
    async close() {
      try {
        await request(port, "DELETE", `/session/${id}`);
      } catch {}
      await endGroup(driver.pid);
      home.remove();
    },
  };
  // Scripts only run meaningfully once the page has loaded.
  for (let i = 0; ; i++) {
    if (await app.run(`return document.readyState === "complete";`)) break;
    if (i > 200) throw new Error(`${tag}: page did not load`);
    await sleep(50);
  }
  return app;
}

export function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const q = (p) => v[Math.min(v.length - 1, Math.max(0, Math.round(p * (v.length - 1))))];
  const n = v.length;
  const median = n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return { n, median, min: v[0], p90: q(0.9), max: v[n - 1] };
}

export function writeResult(name, result) {
  const dir = process.env.BENCH_RESULTS_DIR ?? path.join(root, "bench/results");
  mkdirSync(dir, { recursive: true });
  const stamp = new Date().toISOString().replace(/[:.]/g, "-");
  const file = path.join(dir, `${name}-${stamp}.json`);
  writeFileSync(file, JSON.stringify(result, null, 2) + "\n");
  writeFileSync(path.join(dir, `${name}-latest.json`), JSON.stringify(result, null, 2) + "\n");
  return file;
}

// The machine's speed at this moment: a fixed piece of CPU and memory work
// (hashing 8 MiB, sorting 200,000 numbers) timed in this process, median of 5
// (ms; lower is faster). Printed with every result, before and after, so that a
// ratio can be read against the state the machine was in.
export function speedProbe() {
  const data = Buffer.alloc(8 << 20, 7);
  const times = [];
  for (let r = 0; r < 5; r++) {
    const t = process.hrtime.bigint();
    createHash("sha256").update(data).digest();
    Float64Array.from({ length: 200_000 }, (_, i) => (i * 7919) % 200_003).sort();
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  return stats(times).median;
}

export const fmt = (x, digits = 1) => (x === undefined || Number.isNaN(x) ? "-" : x.toFixed(digits));
export { readFileSync };
