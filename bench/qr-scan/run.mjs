// The QR scanner's cost in Debian's chromium with a fake 1280 × 720 camera: the time
// to decode one frame with jsQR as the scanner does (draw, read the pixels, decode,
// no inverted pass), median of 60 frames, on a frame holding a code; and the frames
// per second the scanner's loop keeps on a camera showing none (it decodes every
// animation frame until a code appears), side by side with the same loop drawing
// and reading the frame without decoding it (the reference).
//   node bench/qr-scan/run.mjs [--seconds 3]
import { createServer } from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { fmt, parseArgs, root, writeResult } from "../reference/driver.mjs";
import {
  fakeCameraArgs,
  qrPicture,
} from "../../tests/e2e/support/fake-camera.mjs";

const opts = parseArgs(process.argv.slice(2), { seconds: 3 });
const require = createRequire(path.join(root, "web/package.json"));
const { chromium } = require("playwright-core");
const jsqr = require.resolve("jsqr/dist/jsQR.js");
const TEXT = "orva:user:bench";

// A page of its own origin: the camera needs a secure context, which 127.0.0.1 is.
const server = createServer((_req, res) =>
  res
    .writeHead(200, { "Content-Type": "text/html" })
    .end("<!doctype html><title>qr</title>"),
);
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const page_url = `http://127.0.0.1:${server.address().port}/`;

async function withCamera(picture, mode) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--disable-gpu", "--no-first-run", ...fakeCameraArgs(picture)],
  });
  try {
    const page = await browser.newPage();
    await page.goto(page_url);
    await page.addScriptTag({ path: jsqr });
    return await page.evaluate(inPage, { seconds: opts.seconds, mode });
  } finally {
    await browser.close();
  }
}

// In the page: the camera opened as the scanner opens it, and a frame loop over it.
const inPage = async ({ seconds, mode }) => {
  const stream = await navigator.mediaDevices.getUserMedia({
    video: { width: 1280, height: 720 },
  });
  const video = document.createElement("video");
  video.muted = true;
  video.srcObject = stream;
  await video.play();
  while (video.readyState < video.HAVE_ENOUGH_DATA)
    await new Promise((r) => requestAnimationFrame(r));
  const canvas = document.createElement("canvas");
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  const frame = (decode) => {
    context.drawImage(video, 0, 0, canvas.width, canvas.height);
    const image = context.getImageData(0, 0, canvas.width, canvas.height);
    return decode
      ? (window.jsQR(image.data, canvas.width, canvas.height, {
          inversionAttempts: "dontInvert",
        })?.data ?? null)
      : null;
  };
  let result;
  if (mode === "decode") {
    const times = [];
    let text = null;
    for (let i = 0; i < 60; i += 1) {
      const start = performance.now();
      text = frame(true);
      times.push(performance.now() - start);
      await new Promise((r) => requestAnimationFrame(r));
    }
    times.sort((a, b) => a - b);
    result = {
      width: canvas.width,
      height: canvas.height,
      median_ms: times[30],
      text,
    };
  } else {
    const rate = (decode) =>
      new Promise((resolve) => {
        let frames = 0;
        const end = performance.now() + seconds * 1000;
        const step = () => {
          frame(decode);
          frames += 1;
          if (performance.now() < end) requestAnimationFrame(step);
          else resolve(frames / seconds);
        };
        requestAnimationFrame(step);
      });
    const reference = await rate(false);
    const scanner = await rate(true);
    result = { scanner_fps: scanner, reference_fps: reference };
  }
  stream.getTracks().forEach((t) => t.stop());
  return result;
};

const decoded = await withCamera(qrPicture(TEXT), "decode");
if (decoded.text !== TEXT)
  throw new Error(`the code read back as ${decoded.text}`);
const rates = await withCamera(qrPicture(null), "rate");
server.close();

const result = {
  benchmark: "qr-scan",
  ...decoded,
  ...rates,
  ratio_to_reference: rates.scanner_fps / rates.reference_fps,
};
const file = writeResult("qr-scan", result);
console.log(
  `decode of a ${decoded.width}x${decoded.height} frame: ${fmt(decoded.median_ms, 1)} ms (median of 60)`,
);
console.log(
  `scanner loop without a code: ${fmt(rates.scanner_fps, 1)} frames/s; drawing and reading alone: ${fmt(rates.reference_fps, 1)} frames/s (${fmt(result.ratio_to_reference * 100, 0)} %)`,
);
console.log(`results: ${path.relative(root, file)}`);
