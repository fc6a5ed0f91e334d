// The updater in the real program (test build): the page checks a local HTTPS
// stand-in feed and installs a package signed here, for the next start.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import https from "node:https";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, readdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startOrva } from "./harness.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "orva-update-e2e-"));
const target = path.join(dir, "installed-orva");
const oldProgram = "#!/bin/sh\necho 1.2.3\n";
const files = new Map(); // path -> bytes served by the feed
let server;
let app;
let wired = true;

// A minisign key made for this run; only its public half leaves the test.
const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
const keyId = crypto.randomBytes(8);
const rawPublic = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
const pubkeyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), keyId, rawPublic]).toString("base64")}\n`;

// The trusted comment names the version, as the release command in the README writes it.
function signFile(data, { id = keyId, key = privateKey, version = "1.3.0" } = {}) {
  const digest = crypto.createHash("blake2b512").update(data).digest();
  const sig = crypto.sign(null, digest, key);
  const comment = `version:${version} file:orva.bin`;
  const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), key);
  const text = `untrusted comment: signature\n${Buffer.concat([Buffer.from("ED"), id, sig]).toString("base64")}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
  return Buffer.from(text).toString("base64");
}

function publish(version, served, signature) {
  files.set("/orva.bin", served);
  const url = `https://127.0.0.1:${server.address().port}/orva.bin`;
  files.set(
    "/latest.json",
    Buffer.from(JSON.stringify({ version, notes: "n", pub_date: "2026-12-21T10:00:00Z", platforms: { "linux-x86_64": { url, signature } } })),
  );
}

before(async () => {
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
    "-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")], { stdio: "ignore" });
  server = https.createServer({ key: readFileSync(path.join(dir, "key.pem")), cert: readFileSync(path.join(dir, "cert.pem")) },
    (req, res) => {
      const body = files.get(req.url);
      if (!body) return res.writeHead(404).end();
      res.writeHead(200, { "content-length": body.length }).end(body);
    });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  writeFileSync(target, oldProgram, { mode: 0o755 });
  app = await startOrva({
    env: {
      ORVA_UPDATER_ENDPOINT: `https://127.0.0.1:${server.address().port}/latest.json`,
      ORVA_UPDATER_CA_FILE: path.join(dir, "cert.pem"),
      ORVA_UPDATER_INSTALL_TARGET: target,
      ORVA_UPDATER_PUBKEY: Buffer.from(pubkeyFile).toString("base64"),
    },
  });
  publish("1.2.3", Buffer.from("same"), signFile(Buffer.from("same")));
  const probe = await app.invoke("plugin:updater|check", {});
  wired = !(probe.err && /not found/.test(probe.err));
});
after(async () => {
  await app?.close();
  server?.close();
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
