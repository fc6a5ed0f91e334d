// Frame rate of the particle body in headless chromium (WebGL on SwiftShader,
// frames not held to the display's rate), side by side with the same renderer
// drawing the same number of still points without motion or React: the limit
// of this renderer here. Also the motion step alone, median over 600 frames.
//   node bench/body/run.mjs [--count 10000] [--rounds 5] [--seconds 3]
import path from "node:path";
import { fmt, parseArgs, root, stats, writeResult } from "../reference/driver.mjs";
import { launchChromium, serveBodyPage, until } from "../../tests/e2e/browser/body-page.mjs";

const opts = parseArgs(process.argv.slice(2), { count: 10_000, rounds: 5, seconds: 3 });
const site = await serveBodyPage();
const browser = await launchChromium(["--disable-gpu-vsync", "--disable-frame-rate-limit"]);
const fps = { orva: [], reference: [] };
let step;
try {
  const urls = {
    orva: `${site.url}?props=${encodeURIComponent(JSON.stringify({ particleCount: opts.count }))}`,
    reference: `${site.url}?reference=${opts.count}`,
  };
  for (let round = 0; round < opts.rounds; round++) {
    for (const side of round % 2 ? ["reference", "orva"] : ["orva", "reference"]) {
      const page = await browser.newPage({ viewport: { width: 800, height: 800 } });
      await page.goto(urls[side]);
      await until(() => page.evaluate(() => window.orvaBody?.stats().draws > 30), 30_000, `${side} warm-up`);
      const [d0, t0] = await page.evaluate(() => [window.orvaBody.stats().draws, performance.now()]);
      await page.waitForFunction((end) => performance.now() >= end, t0 + opts.seconds * 1000, { polling: 100 });
      const [d1, t1] = await page.evaluate(() => [window.orvaBody.stats().draws, performance.now()]);
      fps[side].push(((d1 - d0) * 1000) / (t1 - t0));
      await page.close();
    }
  }
  const page = await browser.newPage();
  await page.goto(`${site.url}?reference=64`);
  await until(() => page.evaluate(() => window.orvaBody !== undefined));
  step = {
    free_sphere_ms: await page.evaluate((n) => window.orvaBody.stepMedian(n, 600), opts.count),
    speaking_ms: await page.evaluate((n) => window.orvaBody.stepMedian(n, 600, { state: "speaking" }), opts.count),
    custom_form_ms: await page.evaluate((n) => window.orvaBody.stepMedian(n, 600, { shape: "heart" }), opts.count),
  };
  await page.close();
} finally {
  await browser.close();
  await site.close();
}

const result = {
  benchmark: "body",
  particles: opts.count,
  fps: { orva: stats(fps.orva), reference: stats(fps.reference) },
  goal_ratio: 0.9,
  step_median_ms: step,
  samples: fps,
};
result.ratio = result.fps.orva.median / result.fps.reference.median;
const file = writeResult("body", result);

console.log(`particle body, ${opts.count} points, headless chromium (SwiftShader), ${opts.rounds} alternating rounds of ${opts.seconds} s`);
for (const side of ["orva", "reference"])
  console.log(`  ${side.padEnd(9)} median ${fmt(result.fps[side].median)} fps  min ${fmt(result.fps[side].min)}  max ${fmt(result.fps[side].max)}`);
console.log(`  ratio orva/reference ${fmt(result.ratio, 3)} (goal >= 0.9) ${result.ratio >= 0.9 ? "MET" : "NOT MET"}`);
console.log(`motion step alone, median of 600 frames: free sphere ${fmt(step.free_sphere_ms, 2)} ms, speaking ${fmt(step.speaking_ms, 2)} ms, custom form ${fmt(step.custom_form_ms, 2)} ms`);
console.log(`results: ${path.relative(root, file)}`);
