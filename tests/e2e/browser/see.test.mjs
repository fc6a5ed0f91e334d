// The see page of the web build in Debian's chromium against the stand-in, with chromium's
// fake camera playing a 1920 × 1080 picture (bright left half, dark right half): its views in
// every language at both widths, axe and the keyboard; a captured frame reaches the vision
// endpoint as a 1024 × 576 JPEG of that picture; the prompt, errors and the screen source.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  assertAccessible,
  assertFitsWidth,
  inEveryLanguage,
  keyboardWalk,
  messagesOf,
  pageChecksForFile,
  signedInStorage,
} from "../support/page-check.mjs";
import { until } from "../support/desktop.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const sharp = createRequire(path.join(root, "web/package.json"))("sharp");

/** One 4:2:0 frame in a Y4M file: luma bright on the left half, dark on the right. */
function splitPicture(width, height) {
  const luma = Buffer.alloc(width * height);
  for (let y = 0; y < height; y += 1)
    luma.fill(235, y * width, y * width + width / 2);
  for (let y = 0; y < height; y += 1)
    luma.fill(16, y * width + width / 2, (y + 1) * width);
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const header = Buffer.from(
    `YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\nFRAME\n`,
  );
  const file = path.join(
    mkdtempSync(path.join(tmpdir(), "orva-see-")),
    "camera.y4m",
  );
  writeFileSync(file, Buffer.concat([header, luma, chroma]));
  return file;
}

const checks = pageChecksForFile({
  args: [
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-video-capture=${splitPicture(1920, 1080)}`,
  ],
});
beforeEach(() => checks.standIn.reset());

const signedIn = () => signedInStorage(checks.standIn.main, "user-1", { tourSeen: false });

async function openSee() {
  const view = await checks.check.open("/see", { storage: signedIn() });
  await view.page.getByRole("heading", { level: 1 }).waitFor();
  return view;
}

test("the see page in every language at both widths: its controls, axe, the keyboard", async () => {
  const view = await openSee();
  await inEveryLanguage(view, async (language, width) => {
    const t = messagesOf(language, "see");
    const { page } = view;
    await page.getByRole("heading", { level: 1, name: t.title }).waitFor();
    assert.equal(await page.getByText(t.previewIdleCamera).count(), 1);
    const names = (await keyboardWalk(page)).map((s) => s.name);
    for (const name of [t.sourceCamera, t.sourceScreen, t.startCamera]) {
      assert.ok(
        names.includes(name),
        `${language} ${width}: Tab reaches "${name}" (${names.join(" | ")})`,
      );
    }
    await assertAccessible(page, `/see ${language} ${width}`);
    await assertFitsWidth(page);
  });
  assert.deepEqual(view.errors, []);
  await view.close();
});

test("signed out, the see page offers sign-in that comes back to it", async () => {
  const { page, errors, close } = await checks.check.open("/see", {
    width: 375,
  });
  const t = messagesOf("en", "see");
  await page.getByText(t.signedOutTitle).waitFor();
  assert.equal(
    await page
      .getByRole("main")
      .getByRole("link", { name: t.signInCta })
      .getAttribute("href"),
    "/signin?redirect=/see",
  );
  assert.equal(
    await page.getByRole("button", { name: t.startCamera }).count(),
    0,
  );
  await assertAccessible(page, "/see signed out");
  assert.deepEqual(errors, []);
  await close();
});

test("a captured camera frame reaches the service as a 1024 × 576 JPEG of what the camera shows", async (t) => {
  const { page, errors, close } = await openSee();
  const see = messagesOf("en", "see");
  await page.getByRole("button", { name: see.capture }).isDisabled();
  await page.getByRole("button", { name: see.startCamera }).click();
  await page.getByRole("button", { name: see.stop }).waitFor();
  await page.waitForFunction(
    () => document.querySelector("[data-preview]")?.videoWidth > 0,
  );
  assert.deepEqual(
    await page.evaluate(() => {
      const v = document.querySelector("[data-preview]");
      return [v.videoWidth, v.videoHeight];
    }),
    [1920, 1080],
  );
  await page.getByRole("button", { name: see.capture }).click();
  await page.locator("[data-answer]").waitFor();
  const [frame] = checks.standIn.main.visionFrames;
  assert.equal(frame.prompt, "What am I looking at?");
  assert.deepEqual([frame.width, frame.height], [1024, 576]);
  const { data, info } = await sharp(frame.bytes)
    .raw()
    .toBuffer({ resolveWithObject: true });
  assert.deepEqual([info.width, info.height], [1024, 576]);
  const luma = (x, y) => data[(y * info.width + x) * info.channels];
  assert.ok(
    luma(100, 288) > 200 && luma(924, 288) < 50,
    `left ${luma(100, 288)}, right ${luma(924, 288)}`,
  );
  assert.equal(
    await page.locator("[data-answer]").innerText(),
    "A 1024×576 picture.\nYou asked: What am I looking at?",
  );
  assert.equal(
    await page.getByRole("img", { name: see.capturedAlt }).count(),
    1,
  );

  // A typed question, sent with Enter; then the service failing.
  const input = page.getByLabel(see.questionLabel);
  await input.fill("  Which side is bright?  ");
  await input.press("Enter");
  await until(
    () => checks.standIn.main.visionFrames.length === 2,
    "the second frame",
  );
  assert.equal(
    checks.standIn.main.visionFrames[1].prompt,
    "Which side is bright?",
  );
  await page.getByRole("button", { name: see.askAgain }).waitFor();
  for (const [status, key] of [
    [400, "errTooLarge"],
    [502, "errUpstream"],
  ]) {
    checks.standIn.main.script("POST", "/vision/analyze", {
      status,
      body: { error: "no" },
    });
    await page
      .getByRole("button", { name: see.askAgain })
      .or(page.getByRole("button", { name: see.capture }))
      .click();
    await page.getByRole("alert").getByText(see[key]).waitFor();
    assert.equal(
      await page.locator("[data-answer]").count(),
      0,
      "a failed request leaves no answer",
    );
  }

  const timing = await page.evaluate(() => {
    const video = document.querySelector("[data-preview]");
    const canvas = document.createElement("canvas");
    canvas.width = 1024;
    canvas.height = 576;
    const times = [];
    for (let i = 0; i < 10; i += 1) {
      const start = performance.now();
      canvas.getContext("2d").drawImage(video, 0, 0, 1024, 576);
      canvas.toDataURL("image/jpeg", 0.7);
      times.push(performance.now() - start);
    }
    return times.sort((a, b) => a - b)[5];
  });
  t.diagnostic(
    `a 1920 × 1080 frame drawn and encoded in Chromium: median ${timing.toFixed(1)} ms`,
  );

  await page.getByRole("button", { name: see.stop }).click();
  await page.getByText(see.previewIdleCamera).waitFor();
  assert.deepEqual(errors, []);
  await close();
});

test("the screen source asks its own question, and a refused share shows its error", async () => {
  const { page, errors, close } = await openSee();
  const see = messagesOf("en", "see");
  await page.evaluate(() => {
    // A share the user cancels, then one that works and that the user ends from the browser's control.
    let calls = 0;
    navigator.mediaDevices.getDisplayMedia = async () => {
      calls += 1;
      if (calls === 1)
        throw new DOMException("Permission denied", "NotAllowedError");
      const stream = await navigator.mediaDevices.getUserMedia({ video: true });
      window.__shared = stream;
      return stream;
    };
  });
  await page.getByRole("button", { name: see.sourceScreen }).click();
  await page.getByText(see.previewIdleScreen).waitFor();
  await page.getByRole("button", { name: see.startScreen }).click();
  await page.getByRole("alert").getByText(see.errScreenPermission).waitFor();
  await page.getByRole("button", { name: see.startScreen }).click();
  await page.getByRole("button", { name: see.stop }).waitFor();
  await page.waitForFunction(
    () => document.querySelector("[data-preview]")?.videoWidth > 0,
  );
  await page.getByRole("button", { name: see.capture }).click();
  await page.locator("[data-answer]").waitFor();
  assert.equal(
    checks.standIn.main.visionFrames[0].prompt,
    "What's on my screen?",
  );
  await page.evaluate(() => {
    const [track] = window.__shared.getVideoTracks();
    track.stop();
    track.dispatchEvent(new Event("ended"));
  });
  await page.getByText(see.previewIdleScreen).waitFor();
  assert.deepEqual(errors, []);
  await close();
});
