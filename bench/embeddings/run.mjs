#!/usr/bin/env node
// embedText round trip with the tiny test model in Debian's chromium: page to
// the embeddings worker and back, against the same model run on the page's own
// thread in the same run; the difference is what the worker itself costs.
//   node bench/embeddings/run.mjs [--rounds N]
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const rounds = argv.includes("--rounds") ? Number(argv[argv.indexOf("--rounds") + 1]) : 101;
const { startEmbeddingsPage } = await import(pathToFileURL(path.join(root, "tests/e2e/browser/embeddings/serve.mjs")).href);

const env = await startEmbeddingsPage();
try {
  const page = await env.browser.newPage();
  await page.goto(`${env.base}/`);
  await page.waitForFunction(() => "__embeddings" in window);
  const r = await page.evaluate(async (n) => {
    const e = window.__embeddings;
    const text = "what did i say about my sister mia";
    await e.embedText(text); // model loaded, first run paid
    await e.direct(text);
    const time = async (f) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const t = performance.now();
        await f(text);
        out.push((performance.now() - t) * 1000);
      }
      out.sort((a, b) => a - b);
      return { medianUs: out[n >> 1], p10Us: out[Math.floor(n * 0.1)], p90Us: out[Math.floor(n * 0.9)] };
    };
    // Interleaved halves, so drift on a busy machine touches both sides alike.
    const worker1 = await time(e.embedText);
    const direct1 = await time(e.direct);
    const worker2 = await time(e.embedText);
    const direct2 = await time(e.direct);
    return { worker: [worker1, worker2], direct: [direct1, direct2] };
  }, rounds);
  const fmt = (x) => `median ${x.medianUs.toFixed(0)} µs (p10 ${x.p10Us.toFixed(0)}, p90 ${x.p90Us.toFixed(0)})`;
  r.worker.forEach((x) => console.log(`embedText through the worker: ${fmt(x)}`));
  r.direct.forEach((x) => console.log(`same model on the page thread: ${fmt(x)}`));
  const mean = (xs) => xs.reduce((a, b) => a + b.medianUs, 0) / xs.length;
  r.overheadUs = mean(r.worker) - mean(r.direct);
  r.ratio = mean(r.worker) / mean(r.direct);
  console.log(`worker overhead: ${r.overheadUs.toFixed(0)} µs per call (ratio ${r.ratio.toFixed(2)})`);
  console.log(JSON.stringify({ rounds, ...r }));
} finally {
  await env.close();
}
