// The personal tools in the real program against the stand-in: the brief built from the
// desktop's own commands, with no request to the service, and the see page's camera (WebKit's
// mock camera in the test build) sending a frame that the stand-in decodes as a whole JPEG.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildProgramWithPage, buildSiteFor } from "./support/page-program.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../..",
);
const { startStandIn } = await import(
  path.join(root, "web/test-support/stand-in-server.mjs")
);
const sharp = createRequire(path.join(root, "web/package.json"))("sharp");

let standIn, app;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) =>
    buildSiteFor(dist, standIn),
  );
  const { startOrva } = await import("./harness.mjs");
  app = await startOrva({ env: { SHELL_MOCK_CAPTURE_DEVICES: "1" } });
  const tokens = standIn.main.issueTokens({ user: "user-1" });
  await app.run(
    `for (const [k, v] of Object.entries(a[0])) localStorage.setItem(k, v);`,
    {
      orva_token: tokens.access_token,
      orva_refresh_token: tokens.refresh_token,
      orva_onboarding_done: "1",
      orva_walkthrough_seen: "1",
    },
  );
});

after(async () => {
  await app?.close();
  await standIn?.close();
});

const go = (route) =>
  app.run(
    `history.pushState({}, "", a[0]); dispatchEvent(new PopStateEvent("popstate"));`,
    route,
  );
const click = (label) =>
  app.run(
    `[...document.querySelectorAll("button")].find((b) => b.textContent === a[0]).click();`,
    label,
  );

test("the brief comes from the desktop's commands, with no request to the service", async (t) => {
  t.after(() => {
    if (!t.passed) console.log(app.log().split("\n").slice(-40).join("\n"));
  });
  await go("/brief");
  // This desktop has no calendar, reminders or mail, and its battery reads full.
  const summary =
    "Your schedule looks clear. A good day to focus on something that matters.";
  await app.waitFor(
    `return document.querySelector("main")?.textContent.includes(${JSON.stringify(summary)});`,
    20000,
  );
  const shown = await app.run(`return {
    heading: document.querySelector("main h1").textContent,
    cards: document.querySelectorAll("[data-highlight]").length,
  };`);
  assert.match(shown.ok.heading, /^Good (morning|afternoon|evening)$/);
  assert.equal(shown.ok.cards, 0);
  assert.deepEqual(
    standIn.main.requests.filter((r) => r.pathname.startsWith("/brief/")),
    [],
    "no request to the service's brief",
  );
});

test("the see page's camera sends a whole JPEG frame of the camera's size", async (t) => {
  t.after(() => {
    if (!t.passed) console.log(app.log().split("\n").slice(-40).join("\n"));
  });
  await go("/see");
  await app.waitFor(
    `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Start camera");`,
    20000,
  );
  const switchShown = await app.run(
    `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Share screen" || b.textContent === "Screen");`,
  );
  assert.equal(
    switchShown.ok,
    false,
    "inside the program only the camera is offered",
  );
  await click("Start camera");
  await app.waitFor(
    `return document.querySelector("[data-preview]")?.videoWidth > 0;`,
    20000,
  );
  const video = await app.run(
    `const v = document.querySelector("[data-preview]"); return [v.videoWidth, v.videoHeight];`,
  );
  await click("Capture & ask");
  await app.waitFor(`return !!document.querySelector("[data-answer]");`, 20000);
  const [frame] = standIn.main.visionFrames;
  assert.ok(frame, "the stand-in received a whole JPEG");
  const [w, h] = video.ok;
  const scale = Math.min(1, 1024 / Math.max(w, h));
  assert.deepEqual(
    [frame.width, frame.height],
    [Math.round(w * scale), Math.round(h * scale)],
  );
  const decoded = await sharp(frame.bytes)
    .raw()
    .toBuffer({ resolveWithObject: true });
  assert.deepEqual(
    [decoded.info.width, decoded.info.height],
    [frame.width, frame.height],
  );
  let spread = 0;
  for (let i = 0; i < decoded.data.length; i += 97)
    spread = Math.max(spread, Math.abs(decoded.data[i] - decoded.data[0]));
  assert.ok(spread > 20, "the frame holds a picture, not one flat colour");
  assert.equal(frame.prompt, "What am I looking at?");

  const timing = await app.run(`
    const video = document.querySelector("[data-preview]");
    const canvas = document.createElement("canvas");
    const scale = Math.min(1, 1024 / Math.max(video.videoWidth, video.videoHeight));
    canvas.width = Math.round(video.videoWidth * scale);
    canvas.height = Math.round(video.videoHeight * scale);
    const times = [];
    for (let i = 0; i < 10; i += 1) {
      const start = performance.now();
      canvas.getContext("2d").drawImage(video, 0, 0, canvas.width, canvas.height);
      canvas.toDataURL("image/jpeg", 0.7);
      times.push(performance.now() - start);
    }
    return times.sort((x, y) => x - y)[5];`);
  t.diagnostic(
    `WebKitGTK mock camera ${w} × ${h}; frame drawn and encoded: median ${timing.ok.toFixed(1)} ms`,
  );
  await click("Stop");
  await app.waitFor(
    `return document.querySelector("[data-preview]")?.srcObject === null;`,
  );
});
