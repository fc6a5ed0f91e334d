// The header in the real program (test build): the drag marker, the
// application look inside the shell, the account menu under a real click, the
// page's shortcuts under real keys, and the window moved by dragging the bar.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startOrva } from "./harness.mjs";
import { ensureWindowManager, mainWindow, until, xdotool } from "./support/desktop.mjs";

// A window manager moves windows as on a desktop.
let wm;
before(async () => {
  wm = await ensureWindowManager();
});
after(() => wm?.kill());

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
    await app.waitFor(`return !!document.querySelector('nav[aria-label="Menu"]');`);
    const entries = await app.exec(
      `return Array.from(document.querySelectorAll('nav[aria-label="Menu"] a')).map((a) => a.getAttribute("href"));`,
    );
    assert.ok(entries.includes("/talk") && entries.includes("/connect"), String(entries));
    // No page is public in here: the menu carries no marketing links.
    assert.ok(!entries.includes("/features/memory"), String(entries));

    // The page's own shortcuts reach it through the window, with the header mounted.
    xdotool("key", "--clearmodifiers", "ctrl+e");
    await app.waitFor(`return location.pathname === "/explore";`);
    xdotool("key", "--clearmodifiers", "shift+slash");
    await app.waitFor(`return !!document.querySelector('dialog[open][aria-label="Keyboard shortcuts"]');`);
  } finally {
    await app.close();
  }
});

test("dragging the header's bar moves the window; its buttons, the page and a forged request do not", async () => {
  const app = await startOrva();
  try {
    await app.exec(`
      localStorage.setItem("orva_onboarding_done", "1");
      localStorage.setItem("orva_token", "program-test-session");
      location.assign("/account");`);
    // Not the talk screen: a press on its page would start listening.
    await app.waitFor(`return location.pathname === "/account" && !document.querySelector("[data-onboarding-wizard]")
      && !!document.querySelector('header button[aria-label="Menu"]');`);
    const id = await until(() => mainWindow(), "window main");
    // A restored window, away from the screen's edges, where the window manager would hold it back.
    execFileSync("wmctrl", ["-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz"]);
    xdotool("windowsize", "--sync", id, "700", "620");
    xdotool("windowmove", "--sync", id, "60", "60");
    xdotool("windowfocus", "--sync", id);
    const position = () => xdotool("getwindowgeometry", id).match(/Position: (-?\d+),(-?\d+)/).slice(1).map(Number);
    // Where the client area sits once the manager has placed the frame.
    let last = null;
    const start = await until(() => {
      const now = position();
      const settled = last && now[0] === last[0] && now[1] === last[1] && now[0] < 200 && now[1] < 200;
      last = now;
      return settled && now;
    }, "the window near 60,60");

    // Page coordinates to window coordinates: a pointer move tells them apart.
    await app.exec(`window.__pointer = null; window.__downs = 0;
      addEventListener("mousemove", (e) => (window.__pointer = [e.clientX, e.clientY]));
      addEventListener("mousedown", () => window.__downs++, true);`);
    xdotool("mousemove", "--window", id, "200", "300");
    xdotool("mousemove", "--window", id, "201", "301");
    const [cx, cy] = await app.waitFor(`return window.__pointer;`);
    const [dx, dy] = [201 - cx, 301 - cy];

    // A bare spot of the bar, a button on it, and a spot of the page below it.
    const spots = await app.exec(`
      const row = document.querySelector("header [data-shell-drag-region]").getBoundingClientRect();
      const controls = "a, button, input, select, textarea, label, [role=button], [contenteditable]";
      const bare = (x, y, inRegion) => {
        const el = document.elementFromPoint(x, y);
        return el && !el.closest(controls) && !!el.closest("[data-shell-drag-region]") === inRegion;
      };
      const find = (y, inRegion) => {
        for (let x = Math.round(row.left) + 4; x < row.right; x += 4) if (bare(x, y, inRegion)) return [x, y];
        return null;
      };
      const menu = document.querySelector('header button[aria-label="Menu"]').getBoundingClientRect();
      return { bar: find(Math.round(row.top + row.height / 2), true),
               button: [Math.round(menu.x + menu.width / 2), Math.round(menu.y + menu.height / 2)],
               page: find(Math.round(innerHeight - 40), false) };`);
    assert.ok(spots.bar && spots.page, JSON.stringify(spots));

    // Presses `spot`, waits until the page has the press, runs `meanwhile`, moves the pointer by
    // (mx, my) and releases.
    let downs = 0;
    const drag = async (spot, mx, my, meanwhile = async () => {}) => {
      xdotool("mousemove", "--window", id, String(spot[0] + dx), String(spot[1] + dy));
      xdotool("mousedown", "1");
      downs++;
      await app.waitFor(`return window.__downs === ${downs};`);
      await meanwhile();
      for (let i = 1; i <= 4; i++) xdotool("mousemove_relative", "--", String(mx / 4), String(my / 4));
      return () => xdotool("mouseup", "1");
    };

    // None of these moves the window: a press on a button, on the page, and on the page with a
    // request that does not carry the bridge's key.
    (await drag(spots.button, 80, 40))();
    (await drag(spots.page, 80, 40))();
    const forged = await drag(spots.page, 80, 40, () =>
      app.run(`await window.webkit.messageHandlers.shell_drag.postMessage("0123456789abcdef0123456789abcdef");`),
    );
    forged();
    assert.deepEqual(position(), start);

    // The bar moves the window with the pointer; the window stays where it is released.
    const release = await drag(spots.bar, 120, 80);
    const moved = await until(() => {
      const [x, y] = position();
      return x === start[0] + 120 && y === start[1] + 80 && [x, y];
    }, "the window moved with the pointer");
    release();

    // The bar's buttons still answer a click after the move, and the window stayed where it was let go.
    const [bx, by] = spots.button;
    xdotool("mousemove", "--window", id, String(bx + dx), String(by + dy), "click", "1");
    await app.waitFor(`return !!document.querySelector('nav[aria-label="Menu"]');`);
    assert.deepEqual(position(), moved);
  } finally {
    await app.close();
  }
});
