// Drives the real program through WebKitWebDriver: start it in a fresh home,
// run scripts in its page, take screenshots, end it.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const ORVA_BIN = process.env.ORVA_BIN ?? path.join(root, "build/test/orva");

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// An empty home and XDG folders for one program run; `tag` names its temporary folder.
export function freshHome(tag = "e2e") {
  const home = mkdtempSync(path.join(os.tmpdir(), `orva-${tag}-`));
  return {
    home,
    env: {
      HOME: home,
      XDG_DATA_HOME: path.join(home, "data"),
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_CACHE_HOME: path.join(home, "cache"),
    },
    // The web process may still be writing its caches: retry, and never fail a test over it.
    remove: () => {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {}
    },
  };
}

// One WebDriver call; its value, or the error the driver answered as a thrown Error.
export async function request(port, method, url, body, timeoutMs = 60000) {
  const res = await fetch(`http://127.0.0.1:${port}${url}`, {
    signal: AbortSignal.timeout(timeoutMs),
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
}

// Starts the program under WebDriver. `env` is added to the program's environment.
// The page checks for updates at every start: unless a test serves a feed, it
// goes to a loopback port where nothing listens, never to the release feed.
export const QUIET_FEED = { ORVA_UPDATER_ENDPOINT: "https://127.0.0.1:9/latest.json" };

export async function startOrva({ env = {}, home = freshHome(), keepHome = false, args = [] } = {}) {
  env = { ...QUIET_FEED, ...env };
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...home.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  driver.stdout.on("data", (d) => (log += d));
  driver.stderr.on("data", (d) => (log += d));
  for (let i = 0; ; i++) {
    try {
      await request(port, "GET", "/status");
      break;
    } catch {
      if (i > 100) throw new Error("WebKitWebDriver did not start");
      await sleep(50);
    }
  }
  let session;
  try {
    session = await request(port, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: ORVA_BIN, args } } },
    }, 30000);
  } catch (e) {
    const started = childrenOf(driver.pid);
    driver.kill();
    await waitGone(started);
    throw new Error(`the program did not start under WebDriver: ${e}\n${log}`);
  }
  const id = session.sessionId;
  // The program is the driver's child; it is ended by its id, never by its name.
  const program = childrenOf(driver.pid);
  if (program.length === 0) throw new Error(`the program is not among the driver's children\n${log}`);
  const app = {
    home,
    program,
    log: () => log,
    exec: (script, ...args) => request(port, "POST", `/session/${id}/execute/sync`, { script, args }),
    // `body` is an async function body; its return value comes back.
    run: (body, ...args) =>
      request(port, "POST", `/session/${id}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
                 (async (...a) => { ${body} })(...Array.from(arguments).slice(0, -1))
                   .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));`,
        args,
      }),
    // Calls a command from the page: {ok: result} or {err: text}.
    invoke: (cmd, args = {}) =>
      app.run(`return await window.__SHELL__.invoke(a[0], a[1]);`, cmd, args),
    // The open alert or confirm: its text (rejects when none is open), and the two answers.
    promptText: () => request(port, "GET", `/session/${id}/alert/text`),
    acceptPrompt: () => request(port, "POST", `/session/${id}/alert/accept`, {}),
    dismissPrompt: () => request(port, "POST", `/session/${id}/alert/dismiss`, {}),
    screenshot: async () => Buffer.from(await request(port, "GET", `/session/${id}/screenshot`), "base64"),
    async waitFor(body, timeoutMs = 10000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        // A poll that meets a navigation fails; it only means "not yet".
        let r;
        try {
          r = await app.run(body);
        } catch (e) {
          r = { err: String(e) };
        }
        if (r.ok) return r.ok;
        if (Date.now() > end) throw new Error(`timed out waiting for: ${body}${r.err ? ` (last: ${r.err})` : ""}`);
        await sleep(100);
      }
    },
    async close() {
      try {
        await request(port, "DELETE", `/session/${id}`);
      } catch {
        // the window may already be gone
      }
      driver.kill();
      await waitGone(program);
      if (!keepHome) home.remove();
    },
  };
  await app.waitFor(`return document.readyState === "complete" && !!window.__SHELL__;`);
  return app;
}

// A process as /proc shows it: its parent and its start time (which tells a reused id apart), or null once
// it has ended (a zombie has ended too).
function procStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    if (fields[0] === "Z" || fields[0] === "X") return null;
    return { ppid: Number(fields[1]), start: fields[19] };
  } catch {
    return null;
  }
}

// The processes `parent` started, each as { pid, start }.
export function childrenOf(parent) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    const st = procStat(name);
    if (st && st.ppid === parent) out.push({ pid: Number(name), start: st.start });
  }
  return out;
}

const alive = ({ pid, start }) => procStat(pid)?.start === start;

// Waits until each of `procs` (from childrenOf) has ended; after `timeoutMs` it kills those still running,
// by their ids, and waits for them to go.
export async function waitGone(procs, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (procs.some(alive)) {
    if (Date.now() > end) {
      for (const p of procs.filter(alive)) {
        try {
          process.kill(p.pid, "SIGKILL");
        } catch {}
      }
      for (let i = 0; i < 50 && procs.some(alive); i++) await sleep(100);
      return;
    }
    await sleep(100);
  }
}

// Ends a child this process spawned, if it still runs, and waits for its exit.
export async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGKILL");
  await exited;
}

// Runs the program directly (a second start, or a start that must fail) and waits for it to end.
export function runOrva(args, { env = {}, timeoutMs = 15000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(ORVA_BIN, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, out });
    });
  });
}

// Registers a page listener that keeps every payload of `event` in window.__seen[event].
export function recordEvent(app, event) {
  return app.run(
    `window.__seen = window.__seen || {};
     window.__seen[a[0]] = [];
     const cb = window.__SHELL__.transformCallback((r) => window.__seen[a[0]].push(r));
     const id = await window.__SHELL__.invoke("plugin:event|listen", { event: a[0], target: { kind: "Any" }, handler: cb });
     return id;`,
    event,
  );
}

export const seen = (app, event) => app.exec(`return (window.__seen && window.__seen[arguments[0]]) || [];`, event);
export { sleep };

// The longest UI-thread stall the page sees while a row runs: a probe in the page sends a
// command that runs on the UI thread (plugin:window|is_visible) every 16 ms and keeps its
// longest round trip. Reported, never asserted: times are the benchmarks' business.
export async function startStallProbe(app) {
  await app.run(`
    const probe = (window.__stallProbe = { longest: 0, on: true });
    (async () => {
      while (probe.on) {
        const t = performance.now();
        await window.__SHELL__.invoke("plugin:window|is_visible", {}).catch(() => {});
        probe.longest = Math.max(probe.longest, performance.now() - t);
        await new Promise((r) => setTimeout(r, 16));
      }
    })();`).catch(() => {});
}

// The probe's longest round trip in ms (null when the page went away meanwhile), and the probe stopped.
export async function readStallProbe(app) {
  try {
    const r = await app.run(`const p = window.__stallProbe; if (p) p.on = false; return p ? Math.round(p.longest) : null;`);
    return r.ok ?? null;
  } catch {
    return null;
  }
}

// Prints the rows' stalls, longest first: "<family>: longest UI-thread stall per row (ms): ...".
export function reportStalls(family, stalls, print = console.log) {
  const seen = stalls.filter((s) => s.ms !== null).sort((a, b) => b.ms - a.ms);
  print(`${family}: longest UI-thread stall per row (ms): ${seen.map((s) => `${s.name} ${s.ms}`).join(", ")}`);
}

// Runs a table of hostile inputs against a running program. Each row is
// { name, run: async (app) => outcome, check?: (outcome) => void }; an outcome
// with `err` counts as refused cleanly. After every row the program must still
// answer a no-op round trip, or the row counts as a crash. Returns the tally
// and prints it as "hostile <family>: ...".
export async function hostileTable(family, app, rows, { timeoutMs = 15000 } = {}) {
  const tally = { tried: 0, refused: 0, held: 0, crashed: 0, hung: 0, wrong: [] };
  const within = (promise, ms) =>
    Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error("hung")), ms))]);
  const stalls = [];
  for (const row of rows) {
    tally.tried++;
    let outcome;
    let hung = false;
    await startStallProbe(app);
    try {
      outcome = await within(row.run(app), timeoutMs);
    } catch (e) {
      if (String(e.message) === "hung") hung = true;
      else outcome = { thrown: String(e) };
    }
    stalls.push({ name: row.name, ms: await readStallProbe(app) });
    let alive = false;
    try {
      const pong = await within(app.invoke("plugin:app|version"), 10000);
      alive = typeof pong.ok === "string";
    } catch {}
    if (!alive) {
      tally.crashed++;
      tally.wrong.push(`${row.name}: the program stopped answering`);
      break;
    }
    if (hung) {
      tally.hung++;
      tally.wrong.push(`${row.name}: no answer within ${timeoutMs} ms`);
      continue;
    }
    try {
      row.check?.(outcome);
      if (outcome && outcome.err !== undefined) tally.refused++;
      else tally.held++;
    } catch (e) {
      tally.wrong.push(`${row.name}: ${e.message}${outcome && outcome.thrown ? ` (${outcome.thrown})` : ""}`);
    }
  }
  console.log(
    `hostile ${family}: tried ${tally.tried}, refused cleanly ${tally.refused}, held ${tally.held}, ` +
      `crashed ${tally.crashed}, hung ${tally.hung}, wrong ${tally.wrong.length}`,
  );
  reportStalls(`hostile ${family}`, stalls);
  return tally;
}
