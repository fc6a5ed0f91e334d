// Five different sentences spoken one after another into the real program's virtual microphone,
// with the Talk screen's loop and the real turn in its page. The transcription stand-in compares
// each upload with every sentence (web/test-support/stand-in/speech-match.mjs): each upload must hold
// the sentence just spoken, from its first syllable, and no other. Between sentences the reply is
// spoken, and once a transcription and once a talk request fail.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { voiceOf } from "./support/audio-fixtures.mjs";
import { clickToStart, startSpokenProgram } from "./support/spoken-program.mjs";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const { startStandIn } = await import(path.join(web, "test-support/stand-in-server.mjs"));

const SENTENCES = [
  "What is the weather like in the city today?",
  "Please remind me to call my sister tomorrow morning.",
  "Play some quiet music while I finish this letter.",
  "How many kilometres is it from here to the coast?",
  "Tell me a short story about a brave little boat.",
];

// Each sentence as compared (16 kHz floats, cut to its voice at both ends) and as played: 48 kHz,
// after 0.6 s of silence, since the sound server loses the first few hundred milliseconds of a
// new stream into the null sink (parec on the virtual microphone misses them too).
function makeSentences() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-sentences-"));
  const made = SENTENCES.map((text, i) => {
    const at = (name) => path.join(dir, `${i}-${name}`);
    execFileSync("espeak-ng", ["-w", at("said.wav"), text]);
    const samples = voiceOf(at("said.wav"), at("voice.wav"));
    execFileSync("sox", [at("voice.wav"), at("played.wav"), "pad", "0.6", "0"]);
    return { text, file: at("played.wav"), samples };
  });
  return { made, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Signs in, builds the loop and the turn, and notes when detection last started.
const SETUP = `
  voice.storeTokens(a[0], a[1]);
  await voice.deriveSealingKey(a[0]);
  const rig = (window.__voice = voice.createVoiceTurns());
  window.__detectingSince = null;
  let was = false;
  setInterval(() => {
    const now = rig.detecting();
    if (now && !was) window.__detectingSince = performance.now();
    if (!now) window.__detectingSince = null;
    was = now;
  }, 10);
  return null;
`;
// Detection calibrates for 900 ms each time it starts.
const CALIBRATED = `return window.__detectingSince !== null && performance.now() - window.__detectingSince > 1200;`;

let standIn, program, sentences;
before(async () => {
  sentences = makeSentences();
  standIn = await startStandIn();
  standIn.main.sentences = sentences.made.map(({ text, samples }) => ({ text, samples }));
  standIn.main.talk = { lines: [{ text: "Okay." }, "data: [DONE]"], cut: "whole" };
  program = await startSpokenProgram(standIn, "voice-turn-entry.ts", "voice");
  const setup = await program.app.run(SETUP, program.tokens.access_token, program.tokens.refresh_token);
  assert.equal(setup.err, undefined, setup.err);
  await clickToStart(program.app, "window.__voice.loop.primaryAction()", "window.__voice.loop.state.started");
});

after(async () => {
  await program?.close();
  await standIn?.close();
  sentences?.remove();
});

test("each of five sentences in a row is uploaded whole and alone, replies and failures between them", async () => {
  const { app, sound } = program;
  const uploads = () => standIn.main.calls("POST", "/transcribe");
  const talks = () => standIn.main.calls("POST", "/talk");
  const heard = [];
  for (const [i, sentence] of sentences.made.entries()) {
    if (i === 2) standIn.main.transcribeFailures = [500];
    if (i === 3) standIn.main.talkFailures = [500];
    await app.waitFor(CALIBRATED, 30000).catch(async (e) => {
      const page = await app.run(`return { state: window.__voice.loop.state.voiceState, errors: window.__voice.errors, states: window.__voice.states, button: document.querySelectorAll("button").length, mic: window.__voice.loop.state.micView, started: window.__voice.loop.state.started };`);
      throw new Error(`${e.message} before sentence ${i + 1}: ${JSON.stringify({ page, heard })}\n${app.log().slice(-3000)}`);
    });
    const talksBefore = talks().length;
    await sound.speak(sentence.file);
    const upload = await waitForUpload(uploads, i);
    heard.push({ said: sentence.text, scores: upload.upload.scores });
    // A transcription that failed asks nothing; otherwise the turn reaches the talk request.
    if (i !== 2) {
      await waitFor(() => talks().length > talksBefore, 20000, `the talk request of sentence ${i + 1}`).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(heard)}`);
      });
    }
    // A failed turn leaves the screen idle with its notice; the user's tap listens again.
    if (i === 3) {
      await app.waitFor(`return window.__voice.loop.state.voiceState === "idle";`, 20000);
      await app.run(`window.__voice.loop.primaryAction();`);
    }
  }
  const table = JSON.stringify(heard, null, 1);
  for (const [i, { scores }] of heard.entries()) {
    assert.ok(scores, `upload ${i + 1} was scored: ${table}`);
    for (const [j, s] of scores.entries()) {
      if (j === i) assert.ok(s.score > 0.8, `upload ${i + 1} holds its sentence: ${table}`);
      else assert.ok(s.score < 0.5, `upload ${i + 1} holds no other sentence: ${table}`);
    }
    // The sentence's first sample lies inside the upload: its first syllable was not cut.
    assert.ok(scores[i].startMs >= -5, `upload ${i + 1} starts ${-scores[i].startMs} ms into the voice: ${table}`);
  }
  // Each heard sentence became the user's words of a talk request.
  const asked = talks().map((c) => JSON.stringify(c.json.messages));
  for (const i of [0, 1, 3, 4]) {
    assert.ok(asked.some((m) => m.includes(JSON.stringify(SENTENCES[i]))), `a talk request carried "${SENTENCES[i]}"`);
  }
});

async function waitFor(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`no ${what} within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function waitForUpload(uploads, i) {
  // The stand-in notes what it made of an upload as it answers.
  await waitFor(() => uploads().length > i && uploads()[i].upload !== undefined, 30000, `upload of sentence ${i + 1}`);
  return uploads()[i];
}
