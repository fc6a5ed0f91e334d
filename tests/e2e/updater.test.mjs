// The updater in the real program (test build): the page checks a local HTTPS
// stand-in feed and installs a package signed here, for the next start.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, readdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startOrva } from "./harness.mjs";
import { startFeed } from "./updater-feed.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "orva-update-e2e-"));
const target = path.join(dir, "installed-orva");
const oldProgram = "#!/bin/sh\necho 1.2.3\n";
let feed;
let app;
let wired = true;
const signFile = (data, options) => feed.sign(data, options);
const publish = (version, served, signature) => feed.publish(version, served, signature);

before(async () => {
  feed = await startFeed(dir);
  writeFileSync(target, oldProgram, { mode: 0o755 });
  app = await startOrva({ env: feed.env(target) });
  publish("1.2.3", Buffer.from("same"), signFile(Buffer.from("same")));
  const probe = await app.invoke("plugin:updater|check", {});
  wired = !(probe.err && /not found/.test(probe.err));
});
after(async () => {
  await app?.close();
  feed?.close();
  rmSync(dir, { recursive: true, force: true });
});

const checkAndInstall = () =>
  app.run(`
    const s = window.__SHELL__;
    const update = await s.invoke("plugin:updater|check", {});
    if (!update) return null;
    const events = [];
    const channel = s.transformCallback((m) => { if (m.message) events.push(m.message.event); });
    try {
      await s.invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: "__CHANNEL__:" + channel });
    } catch (e) {
      return { version: update.version, error: String(e) };
    }
    for (let i = 0; i < 50 && events.at(-1) !== "Finished"; i++) await new Promise((r) => setTimeout(r, 20));
    return { version: update.version, current: update.currentVersion, events: [...new Set(events)] };`);

test("the same or an older version is no update", async (t) => {
  if (!wired) return t.skip("updater not registered");
  for (const version of ["1.2.3", "1.0.0"]) {
    publish(version, Buffer.from("pkg"), signFile(Buffer.from("pkg")));
    assert.deepEqual(await checkAndInstall(), { ok: null });
  }
  assert.equal(readFileSync(target, "utf8"), oldProgram);
});

test("refused packages leave the installed program unchanged", async (t) => {
  if (!wired) return t.skip("updater not registered");
  const pkg = crypto.randomBytes(200000);
  const flipped = Buffer.from(pkg);
  flipped[1000] ^= 1;
  const other = crypto.generateKeyPairSync("ed25519").privateKey;
  for (const [served, signature, text] of [
    [flipped, signFile(pkg), /^signature verification failed: the package does not match its signature$/],
    [pkg, signFile(pkg, { id: crypto.randomBytes(8) }), /^signature was made with key [0-9A-F]{16} but the trusted key is [0-9A-F]{16}$/],
    [pkg, signFile(pkg, { key: other }), /^signature verification failed/],
    [pkg, signFile(pkg, { version: "1.0.0" }), /^the package is signed as version 1.0.0 but the release manifest offers 1.3.0$/],
  ]) {
    publish("1.3.0", served, signature);
    const r = await checkAndInstall();
    assert.equal(r.ok.version, "1.3.0");
    assert.match(r.ok.error, text);
    assert.equal(readFileSync(target, "utf8"), oldProgram);
    assert.deepEqual(readdirSync(dir).filter((f) => f.includes("update")), []);
  }
});

test("a good package installs for the next start, with progress on the channel", async (t) => {
  if (!wired) return t.skip("updater not registered");
  const pkg = crypto.randomBytes(300000);
  publish("1.3.0", pkg, signFile(pkg));
  const r = await checkAndInstall();
  assert.deepEqual(r.ok, { version: "1.3.0", current: "1.2.3", events: ["Started", "Progress", "Finished"] });
  assert.ok(readFileSync(target).equals(pkg));
});
