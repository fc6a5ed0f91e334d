// Frame rate of the wellbeing page with 30 days of journal entries (its body drawing the moods'
// wave at 4,000 particles) side by side with the body benchmark's bare body page at the same
// count, in headless chromium (SwiftShader). Both sides count the page's animation frames.
// Needs the web build in dist/ (as scripts/test.sh builds it).
//   node bench/wellbeing/run.mjs [--rounds 5] [--seconds 3]
import path from "node:path";
import {
  fmt,
  parseArgs,
  root,
  stats,
  writeResult,
} from "../reference/driver.mjs";
import {
  launchChromium,
  serveBodyPage,
  until,
} from "../../tests/e2e/browser/body-page.mjs";
import { serveFolder } from "../../tests/e2e/support/static-site.mjs";

const opts = parseArgs(process.argv.slice(2), { rounds: 5, seconds: 3 });
const PARTICLES = 4000;
const DAYS = 30;

const site = await serveFolder(path.join(root, "dist"), { spa: true });
const bodyPage = await serveBodyPage();
const browser = await launchChromium([
  "--disable-gpu-vsync",
  "--disable-frame-rate-limit",
]);
const context = await browser.newContext({
  viewport: { width: 1440, height: 900 },
});

// Thirty days of entries, one a day, written into the page's own store once it has opened it.
const journal = await context.newPage();
await journal.goto(`${site.base}/wellbeing`);
await journal.locator("h1").waitFor();
const now = Date.now();
const entries = Array.from({ length: DAYS }, (_, i) => ({
  ts: now - i * 86_400_000,
  mood: (i % 5) + 1,
}));
await journal.evaluate(
  ({ entries }) =>
    new Promise((resolve, reject) => {
      const open = indexedDB.open("orva_web");
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction("metadata", "readwrite");
        tx.objectStore("metadata").put({
          key: "wellbeing_entries",
          value: JSON.stringify(entries),
        });
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      };
      open.onerror = () => reject(open.error);
    }),
  { entries },
);
await journal.reload();
await until(
  async () => (await journal.locator("[data-entry]").count()) === DAYS,
  30_000,
  "the seeded journal",
);
await journal.locator("[data-trend] canvas").waitFor();

const bare = await context.newPage();
await bare.goto(
  `${bodyPage.url}?props=${encodeURIComponent(JSON.stringify({ particleCount: PARTICLES }))}`,
);
await until(
  () => bare.evaluate(() => window.orvaBody?.stats().draws > 30),
  30_000,
  "the bare body",
);

const frameRate = (page) =>
  page.evaluate(async (seconds) => {
    let frames = 0;
    let running = true;
    const tick = () => {
      frames += 1;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const t0 = performance.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    running = false;
    return (frames * 1000) / (performance.now() - t0);
  }, opts.seconds);

const fps = { wellbeing: [], body: [] };
for (let round = 0; round < opts.rounds; round++) {
  for (const side of round % 2
    ? ["body", "wellbeing"]
    : ["wellbeing", "body"]) {
    const page = side === "wellbeing" ? journal : bare;
    await page.bringToFront();
    fps[side].push(await frameRate(page));
  }
}
await browser.close();
await bodyPage.close();
await site.close();

const result = {
  benchmark: "wellbeing",
  particles: PARTICLES,
  entries: DAYS,
  goal_ratio: 0.9,
  wellbeing: stats(fps.wellbeing),
  body: stats(fps.body),
  samples: fps,
};
result.ratio = result.wellbeing.median / result.body.median;
const file = writeResult("wellbeing", result);
console.log(
  `wellbeing page with ${DAYS} entries against the bare body page, ${PARTICLES} particles, chromium`,
);
for (const side of ["wellbeing", "body"])
  console.log(
    `  ${side.padEnd(9)} median ${fmt(result[side].median)} fps  min ${fmt(result[side].min)}  max ${fmt(result[side].max)}`,
  );
console.log(
  `  ratio wellbeing/body ${fmt(result.ratio, 3)} (goal >= 0.9) ${result.ratio >= 0.9 ? "MET" : "NOT MET"}`,
);
console.log(`results: ${path.relative(root, file)}`);
