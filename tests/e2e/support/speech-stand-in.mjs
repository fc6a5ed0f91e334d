// The speech service's HTTPS stand-in (the native tests' script), with a
// certificate for 127.0.0.1 made at start. Each request's record tells the
// key it carried and the tone its audio held; "low"/"high" tones answer the
// texts given.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const SCRIPT = path.join(root, "native/testing/speech_standin.py");

export async function startSpeechStandIn(texts = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-speech-"));
  const at = (name) => path.join(dir, name);
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
    "-keyout", at("key.pem"), "-out", at("cert.pem")], { stdio: "ignore" });
  writeFileSync(at("script.json"), JSON.stringify({ steps: [{ mode: "classify", texts }] }));
  const server = spawn("python3", [SCRIPT, "--cert", at("cert.pem"), "--key", at("key.pem"),
    "--script", at("script.json"), "--record", at("record.jsonl")], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (d) => {
      out += d;
      const m = /PORT (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    server.on("exit", (code) => reject(new Error(`the speech stand-in ended (${code})`)));
  });
  return {
    url: `https://127.0.0.1:${port}`,
    caFile: at("cert.pem"),
    records() {
      try {
        return readFileSync(at("record.jsonl"), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
      } catch {
        return [];
      }
    },
    async stop() {
      if (server.exitCode === null) {
        server.kill();
        await new Promise((r) => server.on("exit", r));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
