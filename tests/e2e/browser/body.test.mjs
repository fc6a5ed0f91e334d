// The particle body in two real engines: Debian's chromium (WebGL on
// SwiftShader) and the program's own web view (WebKitGTK under Xvfb, driven
// through WebKitWebDriver, the page embedded in a test build of the program). On each it draws, takes its forms, moves with the
// voice state and rebuilds on a count change. Set ORVA_BODY_SHOTS to a folder
// to keep a screenshot of each form.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { chromiumEngine, until, webViewEngine } from "./body-page.mjs";

for (const engine of [chromiumEngine(), webViewEngine()]) {
  describe(`the body in ${engine.name}`, { skip: engine.skip }, () => {
    before(async () => {
      await engine.open();
      await engine.goto();
      await until(
        () => body(() => window.orvaBody?.stats().draws > 2),
        15_000,
        "first frames",
      );
    });
    after(() => engine.close());

    const body = (fn, arg) => engine.evaluate(fn, arg);
    const pixels = () => body(() => window.orvaBody.pixels());
    const uniform = (name) => body((n) => window.orvaBody.uniform(n), name);
    const draws = () => body(() => window.orvaBody.stats().draws);

    async function mount(props, keepUploads = 0) {
      await body(([p, k]) => window.orvaBody.mount(p, k), [props, keepUploads]);
      await until(
        async () => (await draws()) > 2,
        15_000,
        "frames after mount",
      );
    }

    /** Waits until `n` more frames were drawn. */
    async function frames(n) {
      const from = await draws();
      await until(
        async () => (await draws()) >= from + n,
        30_000,
        `${n} frames`,
      );
    }

    async function shot(name) {
      const dir = process.env.ORVA_BODY_SHOTS;
      if (dir)
        await engine.shot(
          path.join(dir, `${engine.name.replace(/ /g, "-")}-${name}.png`),
        );
    }

    test("the default body is a round glowing sphere in the middle, drawn every frame", async () => {
      await mount({});
      await frames(30);
      const stats = await body(() => window.orvaBody.stats());
      // one static sizes buffer and one positions buffer, at the default count of a low-density desktop
      assert.deepEqual(stats.allocations, [18_000, 6_000]);
      assert.equal(stats.lastDrawCount, 6_000);
      const p = await pixels();
      await shot("sphere");
      assert.ok(p.litFraction > 0.02, `lit ${p.litFraction}`);
      assert.ok(
        Math.abs(p.centroid[0] - 0.5) < 0.03 &&
          Math.abs(p.centroid[1] - 0.5) < 0.03,
        `centroid ${p.centroid}`,
      );
      const [w, h] = [p.box.right - p.box.left, p.box.bottom - p.box.top];
      // radius 2 seen from distance 10 through a 60° field: about 0.35 of the height across
      assert.ok(
        w > 0.3 && w < 0.42 && Math.abs(w - h) < 0.04,
        `box ${JSON.stringify(p.box)}`,
      );
      assert.ok(p.centreLitFraction > 0.1, "the sphere's middle is lit");
      const [r, g, b] = p.meanColor;
      assert.ok(g > 2 * r && g > 2 * b, `green ${p.meanColor}`);
    });

    test("a named shape: the torus faces the camera with a dark hole", async () => {
      await mount({ shape: "torus", particleCount: 5000 });
      const p = await until(
        async () => {
          const now = await pixels();
          return now.centreLitFraction === 0 ? now : null;
        },
        15_000,
        "the torus's hole",
      );
      await shot("torus");
      const [w, h] = [p.box.right - p.box.left, p.box.bottom - p.box.top];
      // outer radius 2.15 at distance 10 through a 60° field: about 0.37 of the height across
      assert.ok(
        w > 0.34 && w < 0.45 && Math.abs(w - h) < 0.04,
        `box ${JSON.stringify(p.box)}`,
      );
    });

    test("a data view: bars stand on a floor near the middle and rise above it", async () => {
      await mount({
        shape: "data-viz",
        dataView: { kind: "bars", values: [1, 2, 3, 4] },
        particleCount: 4000,
      });
      const p = await until(
        async () => {
          const now = await pixels();
          // the floor (y = 0) sits just above the middle once the view is scaled about its mean
          return now.box && now.box.bottom < 0.5 ? now : null;
        },
        15_000,
        "bars formed",
      );
      await shot("bars");
      assert.ok(
        p.centroid[1] < 0.42,
        `centroid above the middle: ${p.centroid}`,
      );
      assert.ok(
        p.box.top < 0.3,
        `the tallest bar reaches up: ${JSON.stringify(p.box)}`,
      );
      assert.ok(
        p.box.right - p.box.left > 0.2,
        `four bars side by side: ${JSON.stringify(p.box)}`,
      );
    });

    test("the voice state drives the motion: thinking turns ten times faster and draws the body in", async () => {
      await mount({ state: "idle", particleCount: 3000 });
      const angle = async () => {
        const m = await uniform("uOrientation");
        return Math.atan2(m[8], m[0]);
      };
      // radians per second of the body's own clock, which falls behind the wall's when frames pass 50 ms
      const clock = () => body(() => window.orvaBody.stats().bodyClock);
      const rate = async () => {
        const [a0, t0] = [await angle(), await clock()];
        await frames(40);
        return ((await angle()) - a0) / ((await clock()) - t0);
      };
      const idle = await rate();
      const idleBox = (await pixels()).box;
      await body(() =>
        window.orvaBody.setProps({ state: "thinking", particleCount: 3000 }),
      );
      await frames(90); // the weights settle with a rate of 4 per second
      const thinking = await rate();
      // 0.02 and 0.22 rad/s of the body's clock, which falls behind the wall's when frames pass 50 ms
      assert.ok(
        idle > 0.005 && idle < 0.03,
        `idle turns at 0.02 rad/s: ${idle}`,
      );
      assert.ok(
        thinking / idle > 7 && thinking / idle < 15,
        `thinking turns 11 times faster: ${thinking} vs ${idle}`,
      );
      const thinkingBox = (await pixels()).box;
      assert.ok(
        thinkingBox.right - thinkingBox.left < idleBox.right - idleBox.left,
        "drawn in to 0.96",
      );

      await body(() =>
        window.orvaBody.setProps({
          state: "speaking",
          amplitude: 0.8,
          particleCount: 3000,
          color: [0.38, 0.28, 0.02],
        }),
      );
      await frames(120);
      await shot("speaking");
      const p = await pixels();
      const [r, g, b] = p.meanColor;
      assert.ok(r > g && g > b, `joyful colour: ${p.meanColor}`);
    });

    test("removing the colour keeps the last one", async () => {
      await mount({ color: [0.4, 0.02, 0.02], particleCount: 2000 });
      await until(
        async () => Math.abs((await uniform("uColor"))[1] - 0.02) < 0.005,
        20_000,
        "red reached",
      );
      const red = await uniform("uColor");
      await body(() => window.orvaBody.setProps({ particleCount: 2000 }));
      await frames(60);
      const after = await uniform("uColor");
      after.forEach((v, i) =>
        assert.ok(Math.abs(v - red[i]) < 0.003, `colour kept: ${after}`),
      );
    });

    test("a count change rebuilds the body from a fresh random sphere", async () => {
      await mount({ shape: "cube", particleCount: 4000 });
      await frames(60);
      await body(() => {
        window.orvaBody.record(10);
        window.orvaBody.setProps({ shape: "cube", particleCount: 2500 });
      });
      await until(
        async () =>
          (await body(() => window.orvaBody.stats().lastDrawCount)) === 2500,
        10_000,
        "new count drawn",
      );
      const { allocations } = await body(() => window.orvaBody.stats());
      assert.deepEqual(allocations, [12_000, 4_000, 7_500, 2_500]);
      // the old body may still draw a frame before the new one starts
      const first = (await body(() => window.orvaBody.uploads())).find(
        (cloud) => cloud.length === 7_500,
      );
      for (let i = 0; i < first.length; i += 3) {
        const r = Math.hypot(first[i], first[i + 1], first[i + 2]);
        assert.ok(Math.abs(r - 2) <= 0.0401, `point ${i / 3} at radius ${r}`);
      }
    });

    test("a custom cloud given at mount is formed from the first frames, not after a sphere", async () => {
      // a flat line along x: the body's height must shrink from the second frame on
      const line = Array.from({ length: 300 }, (_, i) =>
        i % 3 === 0 ? i / 150 - 1 : 0,
      );
      await mount(
        { shape: "data-viz", customPositions: line, particleCount: 2000 },
        16,
      );
      await until(
        async () => (await body(() => window.orvaBody.uploads().length)) === 16,
        10_000,
        "16 uploads",
      );
      // the body of the test before may still draw a frame before it unmounts
      const ours = (await body(() => window.orvaBody.uploads())).filter(
        (cloud) => cloud.length === 6000,
      );
      assert.ok(ours.length >= 10, `${ours.length} frames of the new body`);
      const heights = ours.map((cloud) => {
        let top = 0;
        for (let i = 1; i < cloud.length; i += 3)
          top = Math.max(top, Math.abs(cloud[i]));
        return top;
      });
      assert.ok(heights[0] > 1.9, `starts on the random sphere: ${heights[0]}`);
      // (later frames may overshoot on their springs when frames are long)
      for (let f = 1; f < 6; f++)
        assert.ok(heights[f] < heights[f - 1], `frame ${f}: ${heights}`);
      assert.ok(heights.at(-1) < 1.9, `already drawn in: ${heights}`);
    });

    test("no console or uncaught errors along the way", async () => {
      assert.deepEqual(await body(() => window.orvaBody.errors()), []);
    });

    test("without WebGL the body logs once, draws nothing and the page goes on", async () => {
      await engine.goto("?nowebgl=1");
      await until(
        () => body(() => document.querySelector("canvas") !== null),
        10_000,
        "canvas",
      );
      await until(
        async () => (await body(() => window.orvaBody.errors())).length > 0,
        10_000,
        "the message",
      );
      assert.deepEqual(await body(() => window.orvaBody.errors()), [
        "ParticleOrb: WebGL not supported",
      ]);
      assert.equal(await draws(), 0);
    });
  });
}
