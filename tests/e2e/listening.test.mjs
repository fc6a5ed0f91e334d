// The microphone and speech audio in the real program: its page captures from
// a private PulseAudio daemon's virtual microphone, a spoken sentence is
// detected, recorded through the program's Web Audio and posted to the
// stand-in for transcription, and an MP3 made with espeak-ng and lame decodes
// and plays after a click. (Under WebDriver, WebKit grants capture itself, so
// the program's own permission rule is tested in a plain web view:
// native/shell/src/media_permission_view_test.cpp.)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startOrva } from "./harness.mjs";
import { makeAudioFixtures } from "./support/audio-fixtures.mjs";
import { clickMainWindow } from "./support/desktop.mjs";
import { listeningBundle } from "./support/listening-bundle.mjs";
import * as pageChecks from "./support/listening-page.mjs";
import { startSoundServer } from "./support/sound-server.mjs";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const { startStandIn } = await import(path.join(web, "test-support/stand-in-server.mjs"));

let sound, app, fixtures, bundle, standIn;

const GET_MICROPHONE = `
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const labels = stream.getAudioTracks().map((t) => t.label);
    stream.getTracks().forEach((t) => t.stop());
    return { granted: true, labels };
  } catch (e) {
    return { granted: false, error: e.name };
  }`;

before(async () => {
  fixtures = makeAudioFixtures();
  sound = await startSoundServer();
  standIn = await startStandIn();
  bundle = (await listeningBundle(standIn.main.url)) + "\nwindow.listening = listening;";
  app = await startOrva({
    env: { PULSE_SERVER: sound.env.PULSE_SERVER, PULSE_CLIENTCONFIG: sound.env.PULSE_CLIENTCONFIG },
  });
});

after(async () => {
  await app?.close();
  await sound?.stop();
  await standIn?.close();
  fixtures?.remove();
});

test("the program's page captures from the virtual microphone", async () => {
  const r = await app.run(GET_MICROPHONE);
  assert.equal(r.ok.granted, true, JSON.stringify(r));
  assert.equal(r.ok.labels.length, 1);
});

// Before the worklet's module has loaded, the sample recorder uses a ScriptProcessor.
for (const [tap, withWorklet] of [
  ["a ScriptProcessor", false],
  ["an AudioWorklet", true],
]) {
  test(`a sentence spoken into the virtual microphone is recorded with ${tap} and posted for transcription`, async () => {
    standIn.reset();
    // The recording holds its pre-roll, the voice and the 1.1 s of silence that ended it; the stand-in
    // refuses any other length.
    const expected = 0.25 + fixtures.voiceSeconds + 1.1;
    standIn.main.uploadSeconds = { min: expected - 0.6, max: expected + 0.6 };
    const { access_token: token } = standIn.main.issueTokens();
    await app.exec(bundle);
    await app.exec(`localStorage.setItem("orva_token", arguments[0]);`, token);
    await app.exec(`window.__micResult = null; window.__listeningStarted = null;
      (async (...a) => { ${pageChecks.MICROPHONE_TO_UPLOAD} })(15000, ${withWorklet}).catch((e) => { window.__micResult = { error: String(e) }; });`);
    // Speak once the detector has had its calibration time.
    await app.waitFor(
      `return window.__listeningStarted !== null && performance.now() - window.__listeningStarted > 1000;`,
    );
    await sound.speak(fixtures.at("speech.wav"));
    const r = await app.waitFor(`return window.__micResult;`, 30000);
    await app.exec(`localStorage.removeItem("orva_token");`);
    assert.equal(r.error, undefined, r.error);
    const uploads = standIn.main.calls("POST", "/transcribe");
    assert.equal(uploads.length, 1, JSON.stringify(r));
    const [upload] = uploads;
    assert.deepEqual(r.errors, [], JSON.stringify(upload.upload));
    assert.deepEqual(r.asked, ["hello there"]);
    assert.equal(r.worklets, withWorklet ? 1 : 0);
    // No Opus recorder here: the samples were taken with Web Audio and sent as 16 kHz floats.
    assert.equal(r.mimeType, "audio/wav");
    assert.equal(upload.headers["content-type"], "application/octet-stream");
    assert.equal(upload.headers.authorization, `Bearer ${token}`);
    assert.equal(upload.upload.form, "samples");
    assert.ok(upload.upload.peak > 0.05, `peak ${upload.upload.peak}`);
    assert.ok(
      Math.abs(r.recordedSeconds - upload.upload.seconds) < 0.01,
      `${r.recordedSeconds} s heard, ${upload.upload.seconds} s sent`,
    );
    // The first speech frame of the utterance is where native speech is silenced.
    assert.equal(r.stops, 1, JSON.stringify(r));
  });
}

test("a sample recorder's WAV is sent as its exact samples, resampled only when not at 16 kHz", async () => {
  await app.exec(bundle);
  const r = await app.run(pageChecks.WAV_TO_SAMPLES);
  assert.deepEqual(r.ok, { type: "application/octet-stream", exact: true, from48k: 20000 }, JSON.stringify(r));
});

test("an MP3 made with espeak-ng and lame decodes and plays to its end after a click", async () => {
  await app.exec(bundle);
  await pageChecks.unlockAudio(app, clickMainWindow);
  const r = await app.run(pageChecks.PLAY_TO_END, readFileSync(fixtures.at("speech.mp3")).toString("base64"));
  assert.ok(r.ok, JSON.stringify(r));
  assert.ok(r.ok.duration > 1.5, `decoded ${r.ok.duration} s`);
  assert.ok(r.ok.ms >= r.ok.duration * 1000 - 150, `played ${r.ok.ms} ms of ${r.ok.duration} s`);
  assert.equal(r.ok.zeros, 1);
  assert.ok(r.ok.lastIsZero && r.ok.live, JSON.stringify(r.ok));
});
