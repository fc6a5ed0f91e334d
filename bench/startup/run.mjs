// Start-up to first paint of "/talk": the program (test build) against the bare reference
// window serving the same page from memory, alternating, one run. Both stamp, with the
// monotonic clock this script also reads, the end of the first frame after the first finished
// load that shows the talk screen (a frame before the screen's module has arrived paints no
// "/talk"), so the figure is spawn -> paint; and where the time went on the way (the view's
// creation, the first commit, the page's own navigation and paint timings, the load).
// Then the time to answer the largest asset of the build: in the page (fetches
// of it on each side, alternating) and in-process (lookup + Brotli against bare
// libbrotlidec, asset_bench). The page's clock is 1 ms-grained in this WebKit,
// so each fetch sample is the mean of --batch fetches timed together.
//   node bench/startup/run.mjs [--runs 15] [--fetches 15] [--batch 20] [--build build-bench]
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import path from "node:path";
import {
  binaries, endGroup, fmt, makeHome, parseArgs, root, sleep, spawnGroup, speedProbe, startDriven, stats, writeResult,
} from "../reference/driver.mjs";

const opts = parseArgs(process.argv.slice(2), {
  runs: 15, fetches: 15, batch: 20, build: undefined, orva: undefined, reference: undefined,
});
const probeBefore = speedProbe();
const bins = binaries(opts);
const build = opts.build ?? path.join(root, "build-bench");
// The real boot of "/talk" may cost at most 5 % over the bare window.
const GOAL = 1.05;
const paintVar = { orva: "SHELL_BENCH_PAINT_FILE", reference: "BENCH_PAINT_FILE" };
// The first paint is the first frame after the load that shows the talk screen: a frame without
// it (the screen's module still on its way) is no paint of "/talk".
const selectorVar = { orva: "SHELL_BENCH_PAINT_SELECTOR", reference: "BENCH_PAINT_SELECTOR" };
const TALK_SCREEN = '[data-screen="talk"]';

// Each side keeps one home over its runs, as a user's repeated starts do.
const homes = { orva: makeHome("orva"), reference: makeHome("reference") };

async function startOnce(side) {
  const stampFile = path.join(homes[side].home, "paint.stamp");
  rmSync(stampFile, { force: true });
  const t0 = process.hrtime.bigint();
  // Both sides paint "/talk": the program lands there from its entry page; the
  // reference (no shell, so the browser's route table) opens it directly.
  const talk = side === "reference" ? { BENCH_START_URL: "app://localhost/talk" } : {};
  const child = spawnGroup(bins[side], [], {
    ...homes[side].env,
    ...talk,
    [paintVar[side]]: stampFile,
    [selectorVar[side]]: TALK_SCREEN,
  });
  let exited = null;
  child.exited.then((e) => (exited = e));
  const deadline = Date.now() + 30000;
  let stamp = null;
  while (!stamp) {
    if (exited) throw new Error(`${side} ended before its first paint (${JSON.stringify(exited)}): ${child.log()}`);
    if (Date.now() > deadline) {
      await endGroup(child.pid);
      throw new Error(`${side}: no first paint within 30 s: ${child.log()}`);
    }
    if (existsSync(stampFile)) stamp = readStamp(readFileSync(stampFile, "utf8"));
    if (!stamp) await sleep(2);
  }
  await endGroup(child.pid);
  // Let the session bus drop the single-instance name before the next start.
  await sleep(150);
  const ms = (ns) => Number(ns - t0) / 1e6;
  return { load: ms(stamp.load), paint: ms(stamp.paint), split: splitOf(stamp, ms) };
}

// The stamp file (native/shell/src/test_hooks.cpp, bench/reference): monotonic ns of the view's
// creation, first commit, first finished load and first paint, the wall clock's lead on the
// monotonic one, then the page's timings.
function readStamp(text) {
  const m = /^view (\d+)\ncommitted (\d+)\nload (\d+)\npaint (\d+)\nwall (-?\d+)\npage (.*)\n/.exec(text);
  if (!m) return null;
  const [view, committed, load, paint, wall] = m.slice(1, 6).map(BigInt);
  return { view, committed, load, paint, wall, page: JSON.parse(m[6]) };
}

// Where one start's time went, in ms from the spawn. The page's times count from its time
// origin, a wall time (1 ms grain), which the stamp's wall lead puts on the monotonic clock.
function splitOf(stamp, ms) {
  const out = { view: ms(stamp.view), committed: ms(stamp.committed), load: ms(stamp.load), paint: ms(stamp.paint) };
  const page = stamp.page;
  if (!page?.nav) return out;
  const at = (t) => ms(BigInt(Math.round((page.origin + t) * 1e6)) - stamp.wall);
  const nav = page.nav;
  Object.assign(out, {
    document: at(nav.responseEnd),
    interactive: at(nav.domInteractive),
    content_loaded: at(nav.domContentLoadedEventEnd),
    load_event: at(nav.loadEventEnd),
    first_frame: at(page.first),
    frames: page.frames,
  });
  const fcp = (page.paint ?? []).find((e) => e.name === "first-contentful-paint");
  if (fcp) out.contentful_paint = at(fcp.startTime);
  return out;
}

function largestAsset() {
  const dist = path.join(root, "dist");
  let best = null;
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = path.join(dir, name);
      const s = statSync(p);
      if (s.isDirectory()) walk(p);
      else if (!best || s.size > best.size) best = { path: "/" + path.relative(dist, p).split(path.sep).join("/"), size: s.size };
    }
  };
  walk(dist);
  return best;
}

// The page fetches the asset a[1] times and reads it whole; the mean
// milliseconds per fetch.
const fetchBody = `
  const t = performance.now();
  for (let i = 0; i < a[1]; i++) {
    const r = await fetch(a[0], { cache: "no-store" });
    const b = await r.arrayBuffer();
    if (b.byteLength !== a[2]) throw new Error("short body: " + b.byteLength);
  }
  return (performance.now() - t) / a[1];`;

const samples = { orva: [], reference: [] };
const loads = { orva: [], reference: [] };
const splits = { orva: [], reference: [] };
try {
  // One start of each first, not counted: the first start of a session pays for
  // the accessibility bus and cold files.
  await startOnce("orva");
  await startOnce("reference");
  for (let i = 0; i < opts.runs; i++) {
    const order = i % 2 ? ["reference", "orva"] : ["orva", "reference"];
    for (const side of order) {
      const r = await startOnce(side);
      samples[side].push(r.paint);
      loads[side].push(r.load);
      splits[side].push(r.split);
    }
  }
} finally {
  homes.orva.remove();
  homes.reference.remove();
}

const paint = { orva: stats(samples.orva), reference: stats(samples.reference) };
const load = { orva: stats(loads.orva), reference: stats(loads.reference) };
// The median of each point of the split, per side (ms from the spawn).
const splitMedians = {};
for (const side of ["orva", "reference"]) {
  splitMedians[side] = {};
  for (const key of Object.keys(splits[side][0] ?? {}))
    splitMedians[side][key] = stats(splits[side].map((s) => s[key]).filter((v) => v !== undefined)).median;
}
// Each run's two starts ran next to each other: the median of their ratios
// follows the machine's drift less than the ratio of the two medians.
const pairRatios = samples.orva.map((ms, i) => ms / samples.reference[i]);
const ratio = stats(pairRatios).median;
const ratioOfMedians = paint.orva.median / paint.reference.median;

// Largest asset: in the page on both sides, batches alternating. A batch only has to
// outlast the page's 1 ms clock: a large asset needs fewer fetches per sample.
const asset = largestAsset();
const batch = Math.max(1, Math.min(opts.batch, Math.round(8e6 / asset.size)));
const fetches = { orva: [], reference: [] };
const apps = {};
try {
  apps.orva = await startDriven(bins.orva, { tag: "orva" });
  apps.reference = await startDriven(bins.reference, { tag: "reference" });
  // A first batch on each side, not counted: the page's first fetches pay for set-up.
  for (const side of ["orva", "reference"]) await apps[side].run(fetchBody, asset.path, batch, asset.size);
  for (let i = 0; i < opts.fetches; i++) {
    const order = i % 2 ? ["reference", "orva"] : ["orva", "reference"];
    for (const side of order) fetches[side].push(await apps[side].run(fetchBody, asset.path, batch, asset.size));
  }
} finally {
  await apps.orva?.close();
  await apps.reference?.close();
}
const fetchStats = { orva: stats(fetches.orva), reference: stats(fetches.reference) };

let inProcess = null;
const assetBench = path.join(build, "bench/startup/asset_bench");
// About the same decoding time whatever the asset's size, and never under 40 pairs.
const pairs = Math.max(40, Math.min(2000, Math.round(2e9 / asset.size)));
if (existsSync(assetBench))
  inProcess = JSON.parse(execFileSync(assetBench, [asset.path, String(pairs), String(Math.ceil(pairs * 0.15))], { encoding: "utf8" }));
const probeAfter = speedProbe();

const result = {
  benchmark: "startup",
  runs: opts.runs,
  first_paint_ms: paint,
  first_load_ms: load,
  split_ms: splitMedians,
  ratio_first_paint: ratio,
  ratio_first_paint_medians: ratioOfMedians,
  goal_ratio: GOAL,
  speed_probe_ms: { before: probeBefore, after: probeAfter },
  largest_asset: {
    ...asset, fetches_per_sample: batch, fetch_ms: fetchStats,
    ratio_fetch: fetchStats.orva.median / fetchStats.reference.median, in_process: inProcess,
  },
  samples: { paint: samples, load: loads, fetch: fetches, split: splits },
};
const file = writeResult("startup", result);

console.log(`speed probe (fixed CPU work, ms, lower is faster): ${fmt(probeBefore)} before, ${fmt(probeAfter)} after`);
console.log(`start-up to first paint of /talk, ${opts.runs} alternating runs each (ms, spawn -> end of its first frame)`);
for (const side of ["orva", "reference"])
  console.log(`  ${side.padEnd(9)} median ${fmt(paint[side].median)}  min ${fmt(paint[side].min)}  p90 ${fmt(paint[side].p90)}  (load finished: median ${fmt(load[side].median)})`);
console.log(
  `  ratio orva/reference ${fmt(ratio, 3)} (median of the ${opts.runs} pairs; of the medians ${fmt(ratioOfMedians, 3)}) ` +
    `(goal <= ${GOAL}) ${ratio <= GOAL ? "MET" : "NOT MET"}`,
);
// Each point once per line: where the two sides part.
const SPLIT_POINTS = {
  view: "view created (the UI process's start-up)",
  committed: "first commit (web process up, document's first bytes)",
  document: "document received",
  interactive: "document parsed",
  content_loaded: "DOMContentLoaded handlers done (the main script has run)",
  contentful_paint: "first contentful paint",
  load_event: "load event done",
  load: "load finished, as the UI process hears it",
  first_frame: "first frame after it, whatever it shows",
  paint: "first frame after it that shows the talk screen",
};
console.log("  where the time went, median ms from the spawn:    orva  reference  difference");
for (const [key, label] of Object.entries(SPLIT_POINTS)) {
  const a = splitMedians.orva[key];
  const b = splitMedians.reference[key];
  if (a === undefined || b === undefined) continue;
  console.log(`    ${label.padEnd(58)} ${fmt(a).padStart(6)} ${fmt(b).padStart(10)} ${fmt(a - b).padStart(11)}`);
}
console.log(`largest asset ${asset.path} (${asset.size} bytes)`);
console.log(
  `  page fetch, ms per fetch (median of ${opts.fetches} samples of ${batch}): ` +
    `orva ${fmt(fetchStats.orva.median, 3)}  reference ${fmt(fetchStats.reference.median, 3)}  ratio ${fmt(result.largest_asset.ratio_fetch, 3)}`,
);
if (inProcess)
  console.log(
    `  in-process, ms (median of ${inProcess.pairs} alternating pairs after ${inProcess.warmup_pairs} not counted; ${inProcess.brotli_bytes} compressed bytes): ` +
      `lookup + Brotli ${fmt(inProcess.served_median_us / 1000, 3)}  bare libbrotlidec ${fmt(inProcess.reference_median_us / 1000, 3)}  ratio ${fmt(inProcess.ratio, 3)}`,
  );
console.log(`results: ${path.relative(root, file)}`);
