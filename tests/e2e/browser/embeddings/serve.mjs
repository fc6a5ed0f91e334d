// Builds the embeddings test page (the page's own client and worker, with the
// ONNX runtime from our build) pointed at a model-hub stand-in, serves it on
// 127.0.0.1 and starts Debian's chromium. Shared by the browser test and the benchmark.
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { serveFolder } from "../../support/static-site.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
const web = path.join(root, "web");

export const hubModule = () => import(pathToFileURL(path.join(web, "test-support/model-hub-stand-in.mjs")).href);

/** Builds the test page into `out`, its model hub at `hubUrl`. */
export async function buildEmbeddingsPage(out, hubUrl) {
  const { build } = await import(pathToFileURL(path.join(web, "node_modules/vite/dist/node/index.js")).href);
  process.env.ORVA_MODEL_HOST = hubUrl;
  try {
    await build({
      configFile: path.join(web, "vite.config.ts"),
      root: path.dirname(fileURLToPath(import.meta.url)),
      logLevel: "silent",
      build: { outDir: out, emptyOutDir: true },
    });
  } finally {
    delete process.env.ORVA_MODEL_HOST;
  }
}

export async function startEmbeddingsPage() {
  const { startModelHub } = await hubModule();
  const { chromium } = createRequire(path.join(web, "package.json"))("playwright-core");
  const hub = await startModelHub();
  const out = await mkdtemp(path.join(os.tmpdir(), "orva-embeddings-"));
  await buildEmbeddingsPage(out, hub.url);
  const site = await serveFolder(out);
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
  return {
    hub,
    browser,
    base: site.base,
    async close() {
      await browser.close();
      await site.close();
      await hub.close();
      await rm(out, { recursive: true, force: true });
    },
  };
}
