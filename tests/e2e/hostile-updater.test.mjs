// A hostile update feed and hostile page calls against the real program's updater:
// every row is refused cleanly, the installed program stays as it was, and the
// program stays alive and answering.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startOrva } from "./harness.mjs";
import { runHostileTable } from "./hostile-table.mjs";
import { startFeed } from "./updater-feed.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "hostile-updater-"));
const installDir = path.join(dir, "app");
const target = path.join(installDir, "program");
const oldProgram = "#!/bin/sh\necho 1.2.3\n";
let feed;
let app;

before(async () => {
  feed = await startFeed(dir);
  mkdirSync(installDir);
  writeFileSync(target, oldProgram, { mode: 0o755 });
  app = await startOrva({ env: feed.env(target) });
});
after(async () => {
  await app?.close();
  feed?.close();
  rmSync(dir, { recursive: true, force: true });
});

// The page's road: check, then download and install what it offers.
const update = (a) =>
  a.run(`const s = window.__SHELL__;
         const u = await s.invoke("plugin:updater|check", {});
         if (!u) return null;
         await s.invoke("plugin:updater|download_and_install", { rid: u.rid });
         return u.version;`);
const unchanged = () => {
  assert.equal(readFileSync(target, "utf8"), oldProgram, "the installed program is unchanged");
  assert.deepEqual(readdirSync(installDir), ["program"], "nothing written beside it");
};
const feedRow = (name, setUp, expect) => ({ name, call: (a) => (setUp(), update(a)), expect });

test("a hostile feed installs nothing", async (t) => {
  const pkg = crypto.randomBytes(50000);
  const old = crypto.randomBytes(50000); // an old release, properly signed for 1.0.0
  const other = crypto.generateKeyPairSync("ed25519").privateKey;
  const manifest = (text) => () => feed.files.set("/latest.json", Buffer.from(text));
  const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
  const rows = [
    feedRow("an old signed package labelled 9.9.9", () => feed.publish("9.9.9", old, feed.sign(old, { version: "1.0.0" })),
      /^the package is signed as version 1\.0\.0 but the release manifest offers 9\.9\.9$/),
    feedRow("a signature naming no version", () => feed.publish("1.3.0", pkg, feed.sign(pkg, { comment: "timestamp:1766342400\tfile:orva.bin" })),
      /^the package signature names no version/),
    feedRow("a version only in the untrusted comment", () => feed.publish("1.3.0", pkg, Buffer.from(
      Buffer.from(feed.sign(pkg, { comment: "file:orva.bin" }), "base64").toString().replace("untrusted comment: signature", "untrusted comment: version:1.3.0"),
    ).toString("base64")), /^the package signature names no version/),
    feedRow("an edited trusted comment", () => feed.publish("1.3.0", pkg, feed.sign(pkg, { version: "1.0.0", editComment: () => "version:1.3.0 file:orva.bin" })),
      /^signature verification failed: the trusted comment does not match its signature$/),
    feedRow("a flipped byte", () => {
      const flipped = Buffer.from(pkg);
      flipped[7] ^= 1;
      feed.publish("1.3.0", flipped, feed.sign(pkg));
    }, /^signature verification failed: the package does not match its signature$/),
    feedRow("another key", () => feed.publish("1.3.0", pkg, feed.sign(pkg, { key: other })), /^signature verification failed/),
    feedRow("another key id", () => feed.publish("1.3.0", pkg, feed.sign(pkg, { id: crypto.randomBytes(8) })), /^signature was made with key /),
    feedRow("no signature", () => feed.publish("1.3.0", pkg, undefined), /^the release manifest carries no signature for the package$/),
    feedRow("a signature of garbage", () => feed.publish("1.3.0", pkg, "////"), /^invalid minisign signature/),
    feedRow("a signature as a number", () => feed.publish("1.3.0", pkg, null, { platform: { url: feed.url("/orva.bin"), signature: 5 } }),
      /^the release manifest carries no signature for the package$/),
    feedRow("a plain-HTTP package", () => feed.publish("1.3.0", pkg, feed.sign(pkg), { platform: { url: "http://127.0.0.1:9/orva.bin", signature: feed.sign(pkg) } }),
      /^the package address must use HTTPS: http:\/\/127\.0\.0\.1:9\/orva\.bin$/),
    feedRow("a file: package", () => feed.publish("1.3.0", pkg, feed.sign(pkg), { platform: { url: "file:///etc/passwd", signature: feed.sign(pkg) } }),
      /^the package address must use HTTPS/),
    feedRow("a redirect to plain HTTP", () => {
      feed.publish("1.3.0", pkg, feed.sign(pkg), { platform: { url: feed.url("/moved"), signature: feed.sign(pkg) } });
      feed.files.set("/moved", (req, res) => res.writeHead(302, { location: "http://127.0.0.1:9/orva.bin" }).end());
    }, /./),
    feedRow("a package that is not there", () => feed.publish("1.3.0", pkg, feed.sign(pkg), { platform: { url: feed.url("/gone.bin"), signature: feed.sign(pkg) } }),
      /answered HTTP 404$/),
    feedRow("no package for this platform", manifest(JSON.stringify({ version: "1.3.0", platforms: { "windows-x86_64": { url: "https://x", signature: "s" } } })),
      /^the release manifest has no package for linux-x86_64$/),
    feedRow("platforms as text", manifest(JSON.stringify({ version: "1.3.0", platforms: "linux" })), /^the release manifest has no package for linux-x86_64$/),
    feedRow("a version of garbage", manifest(JSON.stringify({ version: "nine", platforms: {} })), /^the release manifest has no valid version: "nine"$/),
    feedRow("a version as a number", manifest(JSON.stringify({ version: 9, platforms: {} })), /^the release manifest has no valid version/),
    feedRow("a manifest that is a list", manifest("[1,2,3]"), /^the release manifest is not a JSON object$/),
    feedRow("a manifest that is no JSON", manifest("<html>"), /is not a JSON release manifest$/),
    feedRow("a manifest nested 100,000 deep", manifest(nested(100000)), /is not a JSON release manifest$/),
    feedRow("a manifest of 2 MB", manifest(JSON.stringify({ version: "1.3.0", notes: "x".repeat(2 << 20) })), /was cut short$/),
    feedRow("a feed that answers 500", () => feed.files.set("/latest.json", (req, res) => res.writeHead(500).end("oops")), /answered HTTP 500$/),
  ];
  await runHostileTable(t, app, rows, { after: unchanged });
});

test("hostile page calls to the updater", async (t) => {
  const pkg = crypto.randomBytes(20000);
  feed.publish("1.3.0", pkg, feed.sign(pkg, { version: "1.0.0" }));
  const found = await app.invoke("plugin:updater|check", {});
  assert.equal(found.ok?.version, "1.3.0");
  const rid = found.ok.rid;
  const install = (args) => (a) => a.invoke("plugin:updater|download_and_install", args);
  const rows = [
    { name: "install before download", call: (a) => a.invoke("plugin:updater|install", { rid }), expect: /^the update has not been downloaded$/ },
    { name: "a rid as text", call: install({ rid: String(rid) }), expect: /^invalid args `rid`/ },
    { name: "a negative rid", call: install({ rid: -1 }), expect: /^invalid args `rid`/ },
    { name: "a rid past 32 bits", call: install({ rid: 2 ** 40 }), expect: /^invalid args `rid`/ },
    { name: "a fractional rid", call: install({ rid: 1.5 }), expect: /^invalid args `rid`/ },
    { name: "no rid", call: install({}), expect: /missing required key rid/ },
    { name: "an unknown rid", call: install({ rid: 999999 }), expect: /^update resource 999999 not found$/ },
    { name: "a bad channel", call: install({ rid, onEvent: "__CHANNEL__:nope" }), expect: /^the package is signed as version 1\.0\.0/ },
    { name: "the mismatched package itself", call: install({ rid }), expect: /^the package is signed as version 1\.0\.0 but the release manifest offers 1\.3\.0$/ },
  ];
  await runHostileTable(t, app, rows, { after: unchanged });
});
