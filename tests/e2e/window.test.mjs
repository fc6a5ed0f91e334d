import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { freshHome, startOrva, sleep } from "./harness.mjs";
import { xdotool } from "./support/desktop.mjs";

test("web storage and the indexed database survive a restart", async () => {
  const home = freshHome();
  try {
    let app = await startOrva({ home, keepHome: true });
    await app.run(`
      localStorage.setItem("orva_locale", "fr");
      await new Promise((resolve, reject) => {
        const req = indexedDB.open("persist_check", 1);
        req.onupgradeneeded = () => req.result.createObjectStore("kv");
        req.onsuccess = () => {
          const tx = req.result.transaction("kv", "readwrite");
          tx.objectStore("kv").put("kept", "k");
          tx.oncomplete = () => { req.result.close(); resolve(); };
          tx.onerror = () => reject(tx.error);
        };
        req.onerror = () => reject(req.error);
      });`);
    await app.close();
    app = await startOrva({ home, keepHome: true });
    const r = await app.run(`
      const value = await new Promise((resolve, reject) => {
        const req = indexedDB.open("persist_check", 1);
        req.onsuccess = () => {
          const get = req.result.transaction("kv").objectStore("kv").get("k");
          get.onsuccess = () => resolve(get.result);
          get.onerror = () => reject(get.error);
        };
        req.onerror = () => reject(req.error);
      });
      return [localStorage.getItem("orva_locale"), value];`);
    assert.deepEqual(r.ok, ["fr", "kept"]);
    await app.close();
  } finally {
    home.remove();
  }
});

// Polls the window's size ("WxH") until `ok` accepts it.
async function geometryWhen(id, ok, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const g = xdotool("getwindowgeometry", id).match(/Geometry: (\d+x\d+)/)?.[1];
    if (g && ok(g)) return g;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last size ${g}`);
    await sleep(50);
  }
}

test("restored size 1280 x 900, never smaller than 480 x 600, zoom keys do nothing", async () => {
  const app = await startOrva();
  try {
    const id = xdotool("search", "--sync", "--onlyvisible", "--name", "^Orva$").split("\n")[0];
    // Un-maximize through the window manager, then ask for a size below the minimum.
    execFileSync("wmctrl", ["-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz"]);
    const restored = await geometryWhen(id, (g) => g === "1280x900", "the restored size 1280x900");
    xdotool("windowsize", id, "100", "100");
    // The asked-for size is answered by some other size; only then is it the one that stays.
    const geometry = await geometryWhen(id, (g) => g !== restored, "the window to answer the resize");
    const [w, h] = geometry.split("x").map(Number);
    assert.ok(w >= 480 && h >= 600, geometry);

    // The page has the new size too before the zoom keys, or a late resize would read as a zoom.
    const before = await app.waitFor(`return window.innerWidth === ${w} && [window.devicePixelRatio, window.innerWidth];`);
    xdotool("windowactivate", "--sync", id);
    // A key after the zoom keys, seen by the page, is the barrier: a zoom would have been applied before it.
    await app.exec(`window.__keys = []; addEventListener("keydown", (e) => window.__keys.push(e.key));`);
    // Real key presses to the focused window: keys sent to a window id are synthetic, and may be dropped.
    xdotool("key", "--clearmodifiers", "ctrl+plus", "ctrl+equal", "ctrl+minus", "F8");
    await app.waitFor(`return window.__keys.includes("F8");`);
    const after = await app.exec(`return [window.devicePixelRatio, window.innerWidth];`);
    assert.deepEqual(after, before);
  } finally {
    await app.close();
  }
});

test("a first start's own orva link is the current link", async () => {
  const link = "orva://auth/callback?token=first";
  const app = await startOrva({ args: [link] });
  try {
    assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: [link] });
  } finally {
    await app.close();
  }
});
