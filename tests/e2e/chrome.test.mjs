// The header in the real program (test build): the drag marker, the
// application look inside the shell, the account menu under a real click, and
// the page's shortcuts under real keys.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startOrva, sleep } from "./harness.mjs";

const xdotool = (...args) => execFileSync("xdotool", args).toString().trim();
async function until(cond, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
function mainWindow() {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Orva$").split("\n").filter(Boolean)[0];
  } catch {
    return undefined;
  }
}

test("the header carries the drag marker, its menu opens under a real click, and the shortcuts answer real keys", async () => {
  const app = await startOrva();
  try {
    await app.waitFor(`return location.pathname === "/talk" && !!document.querySelector("header");`);
    // A marketing page, public in a browser, takes the application look in here.
    await app.exec(`history.pushState({}, "", "/support"); dispatchEvent(new PopStateEvent("popstate"));`);
    await app.waitFor(`return location.pathname === "/support" && !!document.querySelector("header");`);
    const header = await app.exec(`
      const row = document.querySelector("header [data-shell-drag-region]");
      return { marked: !!row, public: document.querySelector("header").hasAttribute("data-public"),
               z: getComputedStyle(document.querySelector("header")).zIndex };`);
    assert.deepEqual(header, { marked: true, public: false, z: "45" });

    // Signed in and past the onboarding from the start, so no wizard covers the bar.
    await app.exec(`
      localStorage.setItem("orva_onboarding_done", "1");
      localStorage.setItem("orva_token", "program-test-session");
      location.reload();`);
    await app.waitFor(`return location.pathname === "/support" && !document.querySelector("[data-onboarding-wizard]")
      && !!document.querySelector('header button[aria-label="Menu"]');`);

    // Where the page sits inside the window: a pointer move tells it.
    const id = await until(() => mainWindow(), "window main");
    xdotool("windowfocus", "--sync", id);
    await app.exec(`window.__pointer = null;
      addEventListener("mousemove", (e) => (window.__pointer = [e.clientX, e.clientY]));`);
    xdotool("mousemove", "--window", id, "300", "300");
    xdotool("mousemove", "--window", id, "301", "301");
    const [cx, cy] = await app.waitFor(`return window.__pointer;`);
    const [dx, dy] = [301 - cx, 301 - cy];
    const [bx, by] = await app.exec(`
      const r = document.querySelector('header button[aria-label="Menu"]').getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
    xdotool("mousemove", "--window", id, String(bx + dx), String(by + dy), "click", "1");
    await app.waitFor(`return !!document.querySelector('[role="menu"]');`);
    const entries = await app.exec(
      `return Array.from(document.querySelectorAll('[role="menu"] a')).map((a) => a.getAttribute("href"));`,
    );
    assert.ok(entries.includes("/talk") && entries.includes("/connect"), String(entries));
    // No page is public in here: the menu carries no marketing links.
    assert.ok(!entries.includes("/features/memory"), String(entries));

    // The page's own shortcuts reach it through the window, with the header mounted.
    xdotool("key", "--clearmodifiers", "ctrl+e");
    await app.waitFor(`return location.pathname === "/explore";`);
    xdotool("key", "--clearmodifiers", "shift+slash");
    await app.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="Keyboard shortcuts"]');`);
  } finally {
    await app.close();
  }
});
