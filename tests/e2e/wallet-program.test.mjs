// The wallet's camera in the real program against the stand-in: the test build takes
// WebKit's mock camera (this machine has none), the shell grants it to the app's own
// page, the scanner shows its frames, and Cancel ends the camera's tracks. The mock
// camera draws a pattern, not a code: reading codes is checked in chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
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

let standIn, app;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) =>
    buildSiteFor(dist, standIn),
  );
  const harness = await import("./harness.mjs");
  app = await harness.startOrva({ env: { SHELL_MOCK_CAPTURE_DEVICES: "1" } });
});

after(async () => {
  await app?.close();
  await standIn?.close();
});

test("the identity tab's scanner gets the camera in the program, and Cancel ends it", async () => {
  const { access_token: token } = standIn.main.issueTokens({ user: "user-1" });
  await app.waitFor(`return document.readyState === "complete";`, 30000);
  await app.exec(
    `localStorage.setItem("orva_token", arguments[0]);
     localStorage.setItem("orva_onboarding_done", "1");
     localStorage.setItem("orva_walkthrough_seen", "1");
     location.href = "/wallet";`,
    token,
  );
  await app.waitFor(
    `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Identity");`,
    30000,
  );
  await app.exec(
    `[...document.querySelectorAll("button")].find((b) => b.textContent === "Identity").click();`,
  );
  await app.waitFor(
    `return [...document.querySelectorAll("button")].some((b) => b.textContent === "+ Scan");`,
  );
  await app.exec(
    `[...document.querySelectorAll("button")].find((b) => b.textContent === "+ Scan").click();`,
  );
  const shown = await app.waitFor(
    `const video = document.querySelector("video[data-qr-preview]");
     if (document.body.textContent.includes("Couldn't open the camera")) return "refused";
     if (!video || video.videoWidth === 0) return null;
     // Kept to look at its tracks once the scanner has let go of it.
     window.__camera = video.srcObject;
     return { width: video.videoWidth, height: video.videoHeight, tracks: window.__camera.getVideoTracks().length };`,
    20000,
  );
  assert.notEqual(
    shown,
    "refused",
    "the shell granted the camera to the app's own page",
  );
  assert.ok(shown.width > 0 && shown.height > 0);
  assert.equal(shown.tracks, 1);
  await app.exec(
    `[...document.querySelectorAll("button")].find((b) => b.textContent === "Cancel").click();`,
  );
  await app.waitFor(
    `return !document.querySelector("dialog") && window.__camera.getTracks().every((t) => t.readyState === "ended");`,
  );
});
