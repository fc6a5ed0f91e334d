// A local HTTPS stand-in for the update feed, with a minisign key made for this run
// (only its public half leaves the test) and the program's environment to use it.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import https from "node:https";
import { readFileSync } from "node:fs";
import path from "node:path";

export async function startFeed(dir) {
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
    "-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")], { stdio: "ignore" });
  const files = new Map(); // path -> bytes, or (req, res) => void
  const server = https.createServer(
    { key: readFileSync(path.join(dir, "key.pem")), cert: readFileSync(path.join(dir, "cert.pem")) },
    (req, res) => {
      const body = files.get(req.url);
      if (typeof body === "function") return body(req, res);
      if (!body) return res.writeHead(404).end();
      res.writeHead(200, { "content-length": body.length }).end(body);
    });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const url = (p) => `https://127.0.0.1:${server.address().port}${p}`;

  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  const keyId = crypto.randomBytes(8);
  const rawPublic = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const pubkeyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), keyId, rawPublic]).toString("base64")}\n`;

  // The trusted comment names the version, as the release command in the README writes it.
  const sign = (data, { id = keyId, key = privateKey, version = "1.3.0", comment = `version:${version} file:orva.bin`, editComment } = {}) => {
    const digest = crypto.createHash("blake2b512").update(data).digest();
    const sig = crypto.sign(null, digest, key);
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), key);
    const shown = editComment ? editComment(comment) : comment;
    const text = `untrusted comment: signature\n${Buffer.concat([Buffer.from("ED"), id, sig]).toString("base64")}\ntrusted comment: ${shown}\n${global.toString("base64")}\n`;
    return Buffer.from(text).toString("base64");
  };

  return {
    files,
    url,
    sign,
    // A manifest naming the package at /orva.bin; `platform` replaces its entry when given.
    publish(version, served, signature, { platform } = {}) {
      files.set("/orva.bin", served);
      const entry = platform ?? { url: url("/orva.bin"), signature };
      files.set("/latest.json", Buffer.from(JSON.stringify({ version, notes: "n", pub_date: "2026-12-21T10:00:00Z", platforms: { "linux-x86_64": entry } })));
    },
    env: (target) => ({
      ORVA_UPDATER_ENDPOINT: url("/latest.json"),
      ORVA_UPDATER_CA_FILE: path.join(dir, "cert.pem"),
      ORVA_UPDATER_INSTALL_TARGET: target,
      ORVA_UPDATER_PUBKEY: Buffer.from(pubkeyFile).toString("base64"),
    }),
    close() {
      server.closeAllConnections();
      server.close();
    },
  };
}
