// The desktop's side of the program: stand-in D-Bus services (the tray host and
// the notification server of desktop_fakes), a window manager, and the main
// window as the X display sees it.
import { spawn, execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ORVA_BIN, sleep } from "../harness.mjs";

const FAKES = process.env.ORVA_DESKTOP_FAKES ?? path.join(path.dirname(ORVA_BIN), "shell/testing/desktop_fakes");

// One stand-in process: JSON lines out, commands in.
export function startFake(mode) {
  const child = spawn(FAKES, [mode], { stdio: ["pipe", "pipe", "pipe"] });
  const lines = [];
  let buf = "";
  let stderr = "";
  const waiters = [];
  child.stdout.on("data", (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf("\n")) >= 0) {
      const line = JSON.parse(buf.slice(0, i));
      buf = buf.slice(i + 1);
      lines.push(line);
      for (const w of [...waiters]) w();
    }
  });
  child.stderr.on("data", (d) => (stderr += d));
  const fake = {
    child,
    lines,
    // Waits for the first line from `from` on that `pred` accepts.
    next(pred, from = 0, timeoutMs = 10000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const hit = lines.slice(from).find(pred);
          if (!hit) return false;
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolve(hit);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`${mode}: nothing matched within ${timeoutMs} ms; stderr: ${stderr}`));
        }, timeoutMs);
        waiters.push(check);
        check();
      });
    },
    // Sends a command and answers its reply (the first line after it that is not an event).
    async ask(command) {
      const from = lines.length;
      child.stdin.write(command + "\n");
      return fake.next((l) => !l.event, from);
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
  return fake;
}

export const xdotool = (...args) => execFileSync("xdotool", args).toString().trim();

/** Clicks into the main window (a user's gesture, for what the page allows only after one). */
export function clickMainWindow(x = 200, y = 200) {
  const id = xdotool("search", "--sync", "--onlyvisible", "--name", "^Orva$").split("\n")[0];
  xdotool("mousemove", "--window", id, String(x), String(y), "click", "1");
}

// The X ids of the program's visible main windows: none while it is hidden or not yet mapped.
export function mainWindowIds() {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Orva$").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export const mainWindow = () => mainWindowIds()[0];

// Polls `cond` (which may be async) until it answers something truthy, and returns that.
export async function until(cond, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export async function minimize() {
  const [id] = mainWindowIds();
  if (!id) throw new Error("window main is not visible, so it cannot be minimized");
  xdotool("windowminimize", "--sync", id);
  await until(() => mainWindowIds().length === 0, "window main to be hidden");
}

const managed = () => /window id #/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]).toString());

/**
 * A window manager makes minimizing and focusing behave as on a desktop. Starts one when the display has
 * none (its configuration binds no keys, so Alt+Space stays free for the program); returns it, or null.
 */
export async function ensureWindowManager() {
  if (managed()) return null;
  const rc = fileURLToPath(new URL("../../support/openbox-rc.xml", import.meta.url));
  const wm = spawn("openbox", ["--config-file", rc], { stdio: "ignore" });
  await until(managed, "a window manager");
  return wm;
}
