// The listening modules in a real browser (Debian's chromium): decoding and
// playback, resampling and the upload's forms, and a spoken sentence from the
// browser's fake microphone through detection and recording to the stand-in.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeAudioFixtures } from "../support/audio-fixtures.mjs";
import { listeningBundle } from "../support/listening-bundle.mjs";
import * as pageChecks from "../support/listening-page.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(root, "web");
const { chromium } = createRequire(path.join(web, "package.json"))("playwright-core");
const { startStandIn, describeUpload } = await import(path.join(web, "test-support/stand-in-server.mjs"));
const { recogniseUpload } = await import(path.join(web, "test-support/stand-in/speech-match.mjs"));

let server, browser, base, standIn, fixtures, bundle;
const b64 = (file) => readFileSync(fixtures.at(file)).toString("base64");

before(async () => {
  fixtures = makeAudioFixtures();
  standIn = await startStandIn();
  bundle = (await listeningBundle(standIn.main.url)) + "\nwindow.listening = listening;";
  server = http.createServer((_req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>listening</title>");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--autoplay-policy=no-user-gesture-required", "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream", `--use-file-for-fake-audio-capture=${fixtures.at("speech.wav")}%noloop`];
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
});

after(async () => {
  await browser?.close();
  server?.close();
  await standIn?.close();
  fixtures?.remove();
});

async function openPage() {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(base);
  await page.addScriptTag({ content: bundle });
  const run = (body, ...args) => page.evaluate(`(async (...a) => { ${body} })(...${JSON.stringify(args)})`);
  return { page, run, errors };
}

test("an espeak-ng MP3 decodes and plays to its end through the audio context", async () => {
  const { page, run, errors } = await openPage();
  const r = await run(pageChecks.PLAY_TO_END, b64("speech.mp3"));
  await page.close();
  assert.equal(r.state, "running");
  assert.ok(r.duration > 1.5, `decoded ${r.duration} s`);
  assert.ok(r.ms >= r.duration * 1000 - 150 && r.ms < r.duration * 1000 + 500, `played ${r.ms} ms of ${r.duration} s`);
  assert.equal(r.zeros, 1);
  assert.ok(r.lastIsZero && r.live, JSON.stringify(r));
  assert.ok(r.count >= Math.floor((r.duration * 1000) / 120) - 2, `${r.count} amplitude values`);
  assert.deepEqual(errors, []);
});

test("an abort during playback stops at once on both paths, with one final zero", async () => {
  for (const road of ["context", "element"]) {
    const { page, run } = await openPage();
    const r = await run(pageChecks.ABORT_DURING_PLAYBACK, b64("speech.mp3"), road);
    await page.close();
    assert.ok(r.afterAbortMs < 100, `${road}: resolved ${r.afterAbortMs} ms after the abort`);
    assert.equal(r.zeros, 1, `${road}: ${JSON.stringify(r)}`);
    assert.ok(r.lastIsZero && r.live && r.count >= 2, `${road}: ${JSON.stringify(r)}`);
    assert.deepEqual(r.blobs, road === "element" ? ["audio/mpeg"] : [], road);
  }
});

test("a context still suspended after 400 ms sends the bytes to an audio element", async () => {
  const { page, run } = await openPage();
  const r = await run(pageChecks.SUSPENDED_CONTEXT, b64("speech.mp3"));
  await page.close();
  assert.deepEqual(r.blobs, ["audio/mpeg"]);
  assert.ok(r.waitedMs >= 390 && r.waitedMs < 1000, `waited ${r.waitedMs} ms`);
});

test("volume is clamped to 0..1 and followed while playing; a 2.0 s chunk ends by 2,500 ms", async () => {
  const { page, run } = await openPage();
  const volume = await run(pageChecks.VOLUME_CLAMP, b64("speech.mp3"));
  assert.deepEqual(volume, { first: 1, later: 0 });
  const chunk = await run(pageChecks.PLAY_TO_END, b64("tone2s.mp3"));
  await page.close();
  assert.ok(chunk.ms >= 1900 && chunk.ms <= 2600, `a 2.0 s chunk took ${chunk.ms} ms`);
});

test("2.5 s of stereo becomes 40,000 mono samples at 16 kHz; encoded types go as recorded", async () => {
  standIn.reset();
  const { page, run } = await openPage();
  const r = await run(pageChecks.UPLOAD_FORMS, b64("stereo.wav"));
  await page.close();
  assert.equal(r.samples, 40000);
  assert.deepEqual(r.forms["audio/ogg;codecs=opus"], { type: "audio/ogg;codecs=opus", asRecorded: true, bytes: r.forms["AUDIO/WEBM"].bytes });
  assert.equal(r.forms["AUDIO/WEBM"].type, "AUDIO/WEBM");
  assert.equal(r.forms["AUDIO/WEBM"].asRecorded, true);
  for (const mime of ["audio/mp4", ""]) {
    assert.deepEqual(r.forms[mime], { type: "application/octet-stream", asRecorded: false, bytes: 160000 }, mime);
  }
  assert.equal(r.status, 200);
  assert.deepEqual(r.reply, { text: "hello there" });
  const [upload] = standIn.main.calls("POST", "/transcribe-free");
  const form = describeUpload(upload);
  assert.equal(form.form, "samples");
  assert.equal(form.samples, 40000);
  assert.ok(form.peak > 0.3 && form.peak <= 1, `peak ${form.peak}`);
});

test("a sample recorder's WAV is sent as its exact samples, resampled only when not at 16 kHz", async () => {
  const { page, run, errors } = await openPage();
  const r = await run(pageChecks.WAV_TO_SAMPLES);
  await page.close();
  assert.deepEqual(r, { type: "application/octet-stream", exact: true, from48k: 20000 });
  assert.deepEqual(errors, []);
});

test("a sentence from the microphone is detected, recorded as WebM and posted for transcription", async () => {
  standIn.reset();
  const { page, run, errors } = await openPage();
  const r = await run(pageChecks.MICROPHONE_TO_UPLOAD, 20000);
  await page.close();
  assert.deepEqual(r.errors, []);
  assert.deepEqual(r.asked, ["hello there"], JSON.stringify(r));
  assert.equal(r.mimeType, "audio/webm;codecs=opus");
  const uploads = standIn.main.calls("POST", "/transcribe-free");
  assert.equal(uploads.length, 1);
  const form = describeUpload(uploads[0]);
  assert.deepEqual([form.ok, form.form, form.container], [true, "encoded", "webm"]);
  assert.equal(uploads[0].headers["content-type"], "audio/webm;codecs=opus");
  // The recording runs from the speech's detection to its stop: the voice and the 1.1 s of silence that
  // ended it. The pre-roll is a delay line before the recorder: it moves what is recorded, not its length.
  const expected = fixtures.voiceSeconds + 1.1;
  assert.ok(Math.abs(r.recordedSeconds - expected) < 0.6, `recorded ${r.recordedSeconds} s, expected about ${expected} s`);
  assert.deepEqual(errors, []);
  // The upload, decoded apart from the page that made it, holds the sentence from its first sample on.
  const decoder = await openPage();
  const samples = await decoder.run(
    `const bytes = Uint8Array.from(atob(a[0]), (c) => c.charCodeAt(0));
     const decoded = await new OfflineAudioContext(1, 1, 16000).decodeAudioData(bytes.buffer);
     return Array.from(decoded.getChannelData(0));`,
    uploads[0].bytes.toString("base64"),
  );
  await decoder.page.close();
  const [heard] = recogniseUpload(Float32Array.from(samples), [
    { text: "said", samples: fixtures.voice },
  ]);
  assert.ok(heard.score > 0.8, JSON.stringify(heard));
  assert.ok(heard.startMs >= -5, `the upload starts ${-heard.startMs} ms into the voice`);
});
