// A local HTTPS update feed for the real program: a certificate and a minisign
// key made for this run, "latest.json" and one package, signed here.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import https from "node:https";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export async function startUpdateFeed() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-feed-"));
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
    "-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")], { stdio: "ignore" });
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  const keyId = crypto.randomBytes(8);
  const rawPublic = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const pubkeyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), keyId, rawPublic]).toString("base64")}\n`;

  const files = new Map();
  const served = []; // paths whose answer was sent whole
  const server = https.createServer(
    { key: readFileSync(path.join(dir, "key.pem")), cert: readFileSync(path.join(dir, "cert.pem")) },
    (req, res) => {
      const body = files.get(req.url);
      if (!body) return res.writeHead(404).end();
      res.on("finish", () => served.push(req.url));
      res.writeHead(200, { "content-length": body.length }).end(body);
    },
  );
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `https://127.0.0.1:${server.address().port}`;

  // The trusted comment names the version it was signed for.
  function sign(data, version) {
    const digest = crypto.createHash("blake2b512").update(data).digest();
    const sig = crypto.sign(null, digest, privateKey);
    const comment = `timestamp:1766342400\tfile:orva\tversion:${version}`;
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
    const text = `untrusted comment: signature\n${Buffer.concat([Buffer.from("ED"), keyId, sig]).toString("base64")}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
    return Buffer.from(text).toString("base64");
  }

  return {
    served,
    /** Offers `version`: serves `bytes` under the signature made over `signedBytes`. */
    publish(version, bytes, signedBytes = bytes) {
      files.set("/orva.bin", bytes);
      const platform = { url: `${base}/orva.bin`, signature: sign(signedBytes, version) };
      files.set("/latest.json", Buffer.from(JSON.stringify({ version, notes: "n", pub_date: "2026-12-21T10:00:00Z", platforms: { "linux-x86_64": platform } })));
    },
    /** The program's environment for this feed, installing into `target`. */
    env(target) {
      return {
        ORVA_UPDATER_ENDPOINT: `${base}/latest.json`,
        ORVA_UPDATER_CA_FILE: path.join(dir, "cert.pem"),
        ORVA_UPDATER_INSTALL_TARGET: target,
        ORVA_UPDATER_PUBKEY: Buffer.from(pubkeyFile).toString("base64"),
      };
    },
    close() {
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
