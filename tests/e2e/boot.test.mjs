// The page's boot in the real program (test build): where it lands, what the
// application menu and deep links do to it, and the update check at start.
import { test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startOrva, runOrva } from "./harness.mjs";
import { mainWindowIds, until, xdotool } from "./support/desktop.mjs";
import { startUpdateFeed } from "./update-feed.mjs";

// Records every history change the router makes, in order, in window.__moves.
const RECORD_MOVES = `
  window.__moves = [];
  for (const kind of ["pushState", "replaceState"]) {
    const original = history[kind].bind(history);
    history[kind] = (state, title, url) => { window.__moves.push([kind, String(url)]); return original(state, title, url); };
  }`;
const where = (app) => app.exec(`return location.pathname + location.search;`);

test("the page boots onto /talk, and its app-ready brings a hidden main forward", async () => {
  const app = await startOrva();
  try {
    await app.waitFor(`return location.pathname === "/talk" && !!document.querySelector('#root [data-screen="talk"]');`);
    const [id] = await until(() => mainWindowIds(), "window main");
    // Both of start-up's app-readys (at boot, and when the root layout mounts) are dealt with
    // before the window is hidden: a late one would show it again.
    const broughtForward = () => app.log().split("app-ready: main brought forward").length - 1;
    await until(() => broughtForward() >= 2, "start-up's two app-readys");
    xdotool("windowunmap", "--sync", id);
    await until(() => mainWindowIds().length === 0, "window main hidden");
    await app.exec(`location.reload();`);
    await until(() => mainWindowIds().length > 0, "window main shown by the reloaded page's app-ready");
    assert.ok(broughtForward() >= 3, app.log());
    await app.waitFor(`return location.pathname === "/talk" && !!window.__SHELL__;`);
  } finally {
    await app.close();
  }
});

test("the menu keys move the page; the guard sends protected routes to /signin", async () => {
  const app = await startOrva();
  try {
    await app.waitFor(`return location.pathname === "/talk";`);
    await app.exec(RECORD_MOVES);
    const [id] = await until(() => mainWindowIds(), "window main");
    xdotool("windowfocus", "--sync", id);
    // The keys go to the focused window: wait until the page has the focus.
    await app.waitFor(`return document.hasFocus();`);
    const steps = [
      ["ctrl+2", [["pushState", "/profile"], ["replaceState", "/signin"]]],
      ["ctrl+3", [["pushState", "/account"], ["replaceState", "/signin"]]],
      ["ctrl+shift+a", [["pushState", "/admin"], ["replaceState", "/signin"]]],
      ["ctrl+1", [["pushState", "/talk"]]],
    ];
    const expected = [];
    for (const [key, moves] of steps) {
      xdotool("key", "--clearmodifiers", key);
      expected.push(...moves);
      // The guard replaces the entry after the page has moved there: the next key waits for it.
      await app.waitFor(`return window.__moves.length >= ${expected.length};`);
      assert.deepEqual(await app.exec(`return window.__moves;`), expected, `after ${key}`);
    }
    assert.equal(await where(app), "/talk");
  } finally {
    await app.close();
  }
});

test("sign-in links land on /auth/callback, at a first start and from a second one", async () => {
  const app = await startOrva({ args: ["orva://auth/callback?token=a%26b%3Dc"] });
  try {
    await app.waitFor(`return location.pathname === "/auth/callback";`);
    assert.equal(await where(app), "/auth/callback?token=a%26b%3Dc");
    await app.exec(RECORD_MOVES);
    for (const ignored of ["orva://other/callback?token=x", "https://x/?u=orva://auth/callback?token=t"]) {
      const r = await runOrva([ignored], { env: app.home.env });
      assert.equal(r.code, 0, r.out);
    }
    const second = await runOrva(["orva://auth/callback?token=second one"], { env: app.home.env });
    assert.equal(second.code, 0, second.out);
    await app.waitFor(`return window.__moves.length > 0;`);
    // Links arrive in order, so the ignored ones were seen first and moved nothing.
    assert.deepEqual(await app.exec(`return window.__moves;`), [["pushState", "/auth/callback?token=second%20one"]]);
  } finally {
    await app.close();
  }
});

test("the update check at start installs a signed package, and a tampered one changes nothing", async (t) => {
  const feed = await startUpdateFeed();
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-boot-update-"));
  t.after(() => {
    feed.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const oldProgram = "#!/bin/sh\necho 1.2.3\n";
  const available = "[updater] 1.3.0 available — downloading";
  const installed = "[updater] installed — applies on next launch";

  const good = crypto.randomBytes(200000);
  const target = path.join(dir, "good-orva");
  writeFileSync(target, oldProgram, { mode: 0o755 });
  feed.publish("1.3.0", good);
  let app = await startOrva({ env: { ...feed.env(target), SHELL_CONSOLE_TO_STDOUT: "1" } });
  try {
    await until(() => app.log().includes(installed), "the second updater line");
    assert.ok(app.log().indexOf(available) < app.log().indexOf(installed), app.log());
    assert.ok(readFileSync(target).equals(good));
  } finally {
    await app.close();
  }

  const tampered = Buffer.from(good);
  tampered[1000] ^= 1;
  const untouched = path.join(dir, "tampered-orva");
  writeFileSync(untouched, oldProgram, { mode: 0o755 });
  feed.served.length = 0;
  feed.publish("1.3.0", tampered, good);
  app = await startOrva({ env: { ...feed.env(untouched), SHELL_CONSOLE_TO_STDOUT: "1" } });
  try {
    // The refusal comes after the whole download, and the page's call has its answer once it is logged.
    await until(() => app.log().includes("[updater] download refused"), "the refusal of the tampered package");
    assert.ok(app.log().includes(available), app.log());
    assert.ok(feed.served.includes("/orva.bin"), feed.served.join(" "));
    assert.ok(!app.log().includes(installed), app.log());
    assert.equal(readFileSync(untouched, "utf8"), oldProgram);
  } finally {
    await app.close();
  }
});

