// Frame rate of the particle body, side by side with the same renderer drawing
// the same number of still points without motion or React (the limit of this
// renderer on that engine), in the program's web view under Xvfb (WebKitGTK,
// frames held to the display) and in headless chromium (SwiftShader, frames
// not held, so a side that does no work between frames can queue up in its
// compositor and read slower; the goal is the web view's ratio). Also the
// motion step alone, median over 600 frames.
//   node bench/body/run.mjs [--count 10000] [--rounds 5] [--seconds 3]
// (the program side is a test build embedding the body's page, in build/page-check)
import path from "node:path";
import {
  fmt,
  parseArgs,
  root,
  stats,
  writeResult,
} from "../reference/driver.mjs";
import {
  chromiumEngine,
  until,
  webViewEngine,
} from "../../tests/e2e/browser/body-page.mjs";

const opts = parseArgs(process.argv.slice(2), {
  count: 10_000,
  rounds: 5,
  seconds: 3,
});
const queries = {
  orva: `?props=${encodeURIComponent(JSON.stringify({ particleCount: opts.count }))}`,
  reference: `?reference=${opts.count}`,
};

async function frameRates(engine) {
  const fps = { orva: [], reference: [] };
  for (let round = 0; round < opts.rounds; round++) {
    for (const side of round % 2
      ? ["reference", "orva"]
      : ["orva", "reference"]) {
      await engine.goto(queries[side]);
      await until(
        () => engine.evaluate(() => window.orvaBody?.stats().draws > 30),
        30_000,
        `${side} warm-up`,
      );
      fps[side].push(
        await engine.evaluate(async (seconds) => {
          const [d0, t0] = [window.orvaBody.stats().draws, performance.now()];
          await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
          return (
            ((window.orvaBody.stats().draws - d0) * 1000) /
            (performance.now() - t0)
          );
        }, opts.seconds),
      );
    }
  }
  return {
    orva: stats(fps.orva),
    reference: stats(fps.reference),
    samples: fps,
  };
}

const result = {
  benchmark: "body",
  particles: opts.count,
  goal_ratio: 0.9,
  engines: {},
};
for (const engine of [
  webViewEngine(),
  chromiumEngine(["--disable-gpu-vsync", "--disable-frame-rate-limit"]),
]) {
  if (engine.skip) {
    console.log(`${engine.name}: skipped (${engine.skip})`);
    continue;
  }
  await engine.open();
  try {
    const fps = await frameRates(engine);
    fps.ratio = fps.orva.median / fps.reference.median;
    await engine.goto("?reference=64");
    await until(() => engine.evaluate(() => window.orvaBody !== undefined));
    const step = (props) =>
      engine.evaluate(
        ([n, p]) => window.orvaBody.stepMedian(n, 600, p),
        [opts.count, props],
      );
    fps.step_ms = {
      free_sphere: await step({}),
      speaking: await step({ state: "speaking" }),
      custom_form: await step({ shape: "heart" }),
    };
    result.engines[engine.name] = fps;
  } finally {
    await engine.close();
  }
}
const file = writeResult("body", result);

console.log(
  `particle body, ${opts.count} points, ${opts.rounds} alternating rounds of ${opts.seconds} s`,
);
for (const [name, r] of Object.entries(result.engines)) {
  console.log(`${name}:`);
  for (const side of ["orva", "reference"])
    console.log(
      `  ${side.padEnd(9)} median ${fmt(r[side].median)} fps  min ${fmt(r[side].min)}  max ${fmt(r[side].max)}`,
    );
  console.log(
    `  ratio orva/reference ${fmt(r.ratio, 3)} (goal >= 0.9) ${r.ratio >= 0.9 ? "MET" : "NOT MET"}`,
  );
  const s = r.step_ms;
  const both = (v) => `${fmt(v.median, 2)} ms (mean ${fmt(v.mean, 2)})`;
  console.log(
    `  motion step alone, median of 600 frames: free sphere ${both(s.free_sphere)}, speaking ${both(s.speaking)}, custom form ${both(s.custom_form)}`,
  );
}
console.log(`results: ${path.relative(root, file)}`);
