// The Talk screen in the real program, against the stand-ins: a test build of
// the program embeds the site built with its API base pointed at the stand-in
// (tests/e2e/support/page-program.mjs), and the page's audio goes through a
// private PulseAudio daemon. A spoken sentence and a typed message each become
// a turn: the transcript or the typed text shows, the reply streams in, its
// speech reaches the null sink, and the turn is in the program's own store. A
// meeting saved from the screen then opens on the documents page, and an
// answer said into the microphone is graded on a learn card.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  makeAudioFixtures,
  makeMeetingTones,
  voiceOf,
} from "./support/audio-fixtures.mjs";
import { buildProgramWithPage, buildSiteFor } from "./support/page-program.mjs";
import { startSoundServer } from "./support/sound-server.mjs";
import { startSpeechStandIn } from "./support/speech-stand-in.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../..",
);
const { startStandIn } = await import(
  path.join(root, "web/test-support/stand-in-server.mjs")
);

// Screenshots of the states, for a look by eye: left in $ORVA_SHOTS when it is set.
const SHOTS = process.env.ORVA_SHOTS;

let standIn, sound, speech, fixtures, tones, app;
// Both read the program's path when loaded: imported once it points at the build above.
let clickMainWindow, until;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) =>
    buildSiteFor(dist, standIn),
  );
  const { startOrva } = await import("./harness.mjs");
  ({ clickMainWindow, until } = await import("./support/desktop.mjs"));
  fixtures = makeAudioFixtures();
  // A low tone for the microphone, a high one for the desktop's output: the speech stand-in names them.
  tones = makeMeetingTones();
  speech = await startSpeechStandIn({
    low: "the plan is ready",
    high: "ship it friday",
    silence: "",
  });
  sound = await startSoundServer();
  app = await startOrva({
    env: {
      PULSE_SERVER: sound.env.PULSE_SERVER,
      PULSE_CLIENTCONFIG: sound.env.PULSE_CLIENTCONFIG,
      SHELL_CONSOLE_TO_STDOUT: "1",
      GOOGLE_STT_KEY: "",
      ORVA_TEST_STT_ENDPOINT: speech.url,
      ORVA_TEST_CA_FILE: speech.caFile,
    },
  });
  // Signed out, the shell's "/" is sign-in: the Talk screen is one navigation away; no tour over it.
  await app.run(`
    localStorage.setItem("orva_walkthrough_seen", "1");
    history.pushState({}, "", "/talk");
    dispatchEvent(new PopStateEvent("popstate"));`);
  await app.waitFor(
    `return !!document.querySelector('[data-screen="talk"] [data-layer="tap"]');`,
  );
});

after(async () => {
  await app?.close();
  await sound?.stop();
  await speech?.stop();
  await standIn?.close();
  fixtures?.remove();
  tones?.remove();
});

const voiceState = `return document.querySelector("[data-voice-state]")?.dataset.voiceState ?? null;`;
const waitForState = (state, ms = 20000) =>
  app.waitFor(
    `return document.querySelector("[data-voice-state]")?.dataset.voiceState === ${JSON.stringify(state)};`,
    ms,
  );

/** On a failure, what the page logged and what the stand-in was asked tell where a turn stopped. */
function logOnFailure(t) {
  t.after(() => {
    if (t.passed) return;
    console.log(app.log().split("\n").slice(-60).join("\n"));
    console.log(
      standIn.main.requests.map((r) => `${r.method} ${r.pathname}`).join("\n"),
    );
    // How each upload compared with the sentences it could hold.
    for (const call of standIn.main.calls("POST", "/transcribe"))
      console.log(`upload: ${JSON.stringify(call.upload)}`);
  });
}

async function shot(name) {
  if (!SHOTS) return;
  // The body's canvas in place, and ten frames drawn since, before the picture is taken.
  await app.waitFor(
    `return !!document.querySelector('[data-screen="talk"] canvas');`,
  );
  await app.run(
    `await new Promise((r) => { let n = 0; const frame = () => (++n === 10 ? r() : requestAnimationFrame(frame)); requestAnimationFrame(frame); });`,
  );
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(path.join(SHOTS, `${name}.png`), await app.screenshot());
}

/** The turns in the program's own store, oldest first (the texts are plain while signed out). */
async function storedTurns() {
  const r = await app.run(`
    await window.__SHELL__.invoke("plugin:sql|load", { db: "sqlite:orva.db" });
    return await window.__SHELL__.invoke("plugin:sql|select", {
      db: "sqlite:orva.db",
      query: "SELECT user_message, assistant_message FROM conversations ORDER BY created_at",
      values: [],
    });`);
  assert.equal(r.err, undefined, r.err);
  return r.ok.map((row) => [row.user_message, row.assistant_message]);
}

test("a spoken sentence and a typed message are answered, heard from the speakers and stored", async (t) => {
  logOnFailure(t);
  standIn.reset();
  await shot("idle");
  assert.equal((await app.run(voiceState)).ok, "idle");

  // A real click starts the conversation: it is the gesture that lets the page's audio play.
  clickMainWindow(400, 300);
  await waitForState("listening");
  await app.run(`document.querySelector('[data-control="text"]').click();`);
  await shot("listening");

  // Spoken: the stand-in's transcription answers with the sentence, the reply streams slowly enough to see.
  standIn.main.transcript = "Hello there, what can you do?";
  standIn.main.talk = {
    lines: [
      { text: "[emotion:warm]I can talk with you. " },
      { text: "And remember what you say." },
      "data: [DONE]",
    ],
    cut: "lines",
    chunkDelayMs: 400,
  };
  const heard = await sound.hear("speakers");
  // The talk request waits at the stand-in until the thinking state has been seen.
  const talking = standIn.main.hold("POST", "/talk-free");
  // The recording's first 1.5 s are quiet: the detector calibrates on them before the sentence starts.
  await sound.speak(fixtures.at("speech.wav"));
  await waitForState("thinking");
  await shot("thinking");
  talking.release();
  await waitForState("speaking");
  await shot("speaking");
  await waitForState("listening", 30000);
  const reply = await app.run(`return {
    line: document.querySelector('[data-pane="text"] p')?.textContent,
    reply: document.querySelector('[data-text="reply"]')?.textContent }`);
  assert.deepEqual(reply.ok, {
    line: "Hello there, what can you do?",
    reply: "I can talk with you. And remember what you say.",
  });
  assert.equal(
    standIn.main.calls("POST", "/transcribe-free").length >= 1,
    true,
  );
  assert.deepEqual(
    standIn.main.calls("POST", "/tts-free").map((c) => c.json.text),
    ["I can talk with you.", "And remember what you say."],
  );
  const spokenPeak = heard.heard.peak;
  assert.ok(spokenPeak > 1000, `the speakers heard a peak of ${spokenPeak}`);

  // Typed: the field takes the text, the reply streams, and its speech plays too.
  standIn.main.talk = {
    lines: [{ text: "Noted, tea at five." }, "data: [DONE]"],
    cut: "lines",
    chunkDelayMs: 50,
  };
  const before = standIn.main.calls("POST", "/tts-free").length;
  await app.run(`
    const field = document.querySelector('input[name="msg"]');
    field.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "remind me: tea at five");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.form.requestSubmit();`);
  await app.waitFor(
    `return document.querySelector('[data-text="reply"]')?.textContent === "Noted, tea at five.";`,
    20000,
  );
  await waitForState("listening", 30000);
  assert.equal(
    (await app.run(`return document.querySelector('input[name="msg"]').value;`))
      .ok,
    "",
  );
  assert.equal(standIn.main.calls("POST", "/tts-free").length, before + 1);
  const typed = standIn.main.calls("POST", "/talk-free").at(-1).json;
  assert.deepEqual(
    typed.messages.map((m) => m.content),
    [
      "Hello there, what can you do?",
      "I can talk with you. And remember what you say.",
      "remind me: tea at five",
    ],
  );
  await heard.stop();

  assert.deepEqual(await storedTurns(), [
    [
      "Hello there, what can you do?",
      "I can talk with you. And remember what you say.",
    ],
    ["remind me: tea at five", "Noted, tea at five."],
  ]);
});

test("signed in, a meeting from the screen's button is saved, and the next request names its document", async (t) => {
  logOnFailure(t);
  standIn.reset();
  const { access_token, refresh_token } = standIn.main.issueTokens();
  await app.run(
    `
    localStorage.setItem("orva_token", a[0]);
    localStorage.setItem("orva_refresh_token", a[1]);
    localStorage.setItem("orva_onboarding_done", "1");
    window.__beforeReload = true;
    location.reload();`,
    access_token,
    refresh_token,
  );
  await app.waitFor(
    `return !window.__beforeReload && !!document.querySelector('[data-screen="talk"] [data-control="meeting"]');`,
    20000,
  );
  // Signed in, the screen registers the device, reads the document titles and pulls the memory context.
  await until(
    () => standIn.main.calls("POST", "/auth/device").length === 1,
    "the device registration",
  );
  assert.match(
    standIn.main.calls("POST", "/auth/device")[0].json.fingerprint,
    /^fp-/,
  );
  await until(
    () => standIn.main.calls("GET", "/documents/titles").length === 1,
    "the document titles",
  );
  // The reloaded page recalls the stored turns: the newest reply shows again.
  await app.run(`document.querySelector('[data-control="text"]').click();`);
  await app.waitFor(
    `return document.querySelector('[data-text="reply"]')?.textContent === "Noted, tea at five.";`,
  );
  await until(
    () => standIn.main.calls("GET", "/sync/context").length >= 1,
    "the memory pull",
  );

  const chip = `return document.querySelector('[data-chip="meeting"]')?.textContent ?? "";`;
  void sound.play(tones.at("low.wav"), "mic_feed");
  void sound.play(tones.at("high.wav"), "speakers");
  await app.exec(`document.querySelector('[data-control="meeting"]').click();`);
  await app.waitFor(
    `${chip.replace("return ", "const c = ")}; return c.includes("Transcribing…");`,
    20000,
  );
  assert.equal(
    (
      await app.run(
        `return document.querySelector('[data-control="meeting"]').title;`,
      )
    ).ok,
    "Stop meeting transcription",
  );
  await until(
    () => sound.recordingStreams() >= 2,
    "both capture streams",
    20000,
  );
  const opened = Date.now();
  await until(() => Date.now() - opened >= 2000, "two seconds of audio");
  await app.exec(`document.querySelector('[data-control="meeting"]').click();`);
  await app.waitFor(
    `return document.querySelector('[data-chip="meeting"] a')?.textContent.includes("Transcript saved to Documents");`,
    60000,
  );
  const [notes] = standIn.main.calls("POST", "/meeting-notes");
  assert.deepEqual(notes.json.transcript.split("\n").sort(), [
    "Them: ship it friday",
    "You: the plan is ready",
  ]);

  // The next typed request carries the meeting's transcript and the saved document's title.
  standIn.main.talk = {
    lines: [{ text: "Friday it is." }, "data: [DONE]"],
    cut: "lines",
  };
  await app.run(`document.querySelector('[data-layer="tap"]').click();`);
  await waitForState("listening");
  await app.run(`
    const field = document.querySelector('input[name="msg"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "when do we ship?");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.form.requestSubmit();`);
  await until(
    () => standIn.main.calls("POST", "/talk").length === 1,
    "the talk request",
    20000,
  );
  const body = standIn.main.calls("POST", "/talk")[0].json;
  assert.deepEqual(
    body.messages.map((m) => m.content),
    [
      "Hello there, what can you do?",
      "I can talk with you. And remember what you say.",
      "remind me: tea at five",
      "Noted, tea at five.",
      "when do we ship?",
    ],
  );
  assert.deepEqual(body.meetingTranscript.split("\n").sort(), [
    "Them: ship it friday",
    "You: the plan is ready",
  ]);
  assert.ok(
    body.documentTitles.some(
      (d) => d.title === "Meeting notes" && d.type === "meeting",
    ),
    JSON.stringify(body.documentTitles),
  );
  await waitForState("listening", 30000);
});

test("the saved meeting opens on the documents page with its notes and its transcript", async (t) => {
  logOnFailure(t);
  const [saved] = standIn.main.memoryOf("user-1").documents;
  assert.equal(saved?.doc_type, "meeting");
  await app.run(`
    history.pushState({}, "", "/documents");
    dispatchEvent(new PopStateEvent("popstate"));`);
  // The list pulls the service's documents into the program's own store, then lists them.
  await app.waitFor(
    `return [...document.querySelectorAll("main a")].some((a) => a.getAttribute("href") === ${JSON.stringify(`/documents/${saved.id}`)});`,
    20000,
  );
  const stored = await app.run(`
    return await window.__SHELL__.invoke("plugin:sql|select", {
      db: "sqlite:orva.db",
      query: "SELECT id, doc_type, synced FROM documents",
      values: [],
    });`);
  assert.deepEqual(stored.ok, [
    { id: saved.id, doc_type: "meeting", synced: 1 },
  ]);
  await app.exec(
    `document.querySelector('main a[href="/documents/${saved.id}"]').click();`,
  );
  await app.waitFor(
    `return document.querySelector("main h1")?.textContent === "Meeting notes";`,
    20000,
  );
  // The notes are Markdown, drawn once the renderer's chunk is in.
  await app.waitFor(
    `return document.querySelectorAll("main li").length === 2;`,
  );
  const notes = await app.run(
    `return [...document.querySelectorAll("main li")].map((li) => li.textContent).sort();`,
  );
  assert.deepEqual(notes.ok, [
    "Them: ship it friday",
    "You: the plan is ready",
  ]);
  await app.exec(
    `[...document.querySelectorAll("main button")].find((b) => b.textContent.startsWith("Full Transcript")).click();`,
  );
  await app.waitFor(`return !!document.querySelector("[data-transcript]");`);
  const transcript = await app.run(
    `return document.querySelector("[data-transcript]").textContent;`,
  );
  assert.deepEqual(transcript.ok.split("\n").sort(), [
    "Them: ship it friday",
    "You: the plan is ready",
  ]);
});

test("an answer spoken on the learn page is recorded from the microphone, transcribed and graded", async (t) => {
  logOnFailure(t);
  // The Talk screen keeps listening while hidden: paused, it leaves the microphone to the card.
  await app.run(`
    history.pushState({}, "", "/talk");
    dispatchEvent(new PopStateEvent("popstate"));`);
  await app.waitFor(
    `return !!document.querySelector('[data-screen="talk"] [data-layer="tap"]');`,
  );
  const before = (await app.run(voiceState)).ok;
  await app.run(`document.querySelector('[data-layer="tap"]').click();`);
  await app.waitFor(
    `return document.querySelector("[data-voice-state]")?.dataset.voiceState !== ${JSON.stringify(before)};`,
  );
  assert.equal((await app.run(voiceState)).ok, "idle", `paused from ${before}`);
  execFileSync("espeak-ng", [
    "-v",
    "es",
    "-w",
    fixtures.at("agua-said.wav"),
    "el agua",
  ]);
  execFileSync("sox", [
    fixtures.at("agua-said.wav"),
    "-r",
    "48000",
    "-c",
    "1",
    "-b",
    "16",
    fixtures.at("agua.wav"),
    "pad",
    "0.3",
    "0.6",
  ]);
  standIn.main.sentences = [
    {
      text: "el agua",
      samples: voiceOf(
        fixtures.at("agua-said.wav"),
        fixtures.at("agua-voice.wav"),
      ),
    },
  ];
  await app.run(`
    history.pushState({}, "", "/learn");
    dispatchEvent(new PopStateEvent("popstate"));`);
  const button = (name) =>
    `[...document.querySelectorAll("main button")].find((b) => b.textContent === ${JSON.stringify(name)})`;
  await app.waitFor(`return !!${button("Practice 10 due")};`, 20000);
  await app.exec(`${button("Practice 10 due")}.click();`);
  for (let i = 1; i <= 3; i += 1) {
    await app.waitFor(
      `return document.querySelector("main")?.textContent.includes("Card ${i} of 10");`,
    );
    await app.exec(`${button("Skip")}.click();`);
  }
  await app.waitFor(
    `return document.querySelector("main h2")?.textContent === "“water” in Spanish";`,
  );
  await app.exec(`${button("Speak it")}.click();`);
  await app.exec(`${button("Tap to speak")}.click();`);
  await app.waitFor(`return !!${button("Stop & score")};`, 20000);
  await sound.speak(fixtures.at("agua.wav"));
  await app.exec(`${button("Stop & score")}.click();`);
  await app.waitFor(
    `return document.querySelector("main")?.textContent.includes("Heard: “el agua”");`,
    30000,
  );
  const verdict = await app.run(
    `return document.querySelector('main [role="status"]').textContent;`,
  );
  assert.equal(verdict.ok, "Correct");
  const [upload] = standIn.main.calls("POST", "/transcribe");
  assert.equal(upload.upload.form, "samples");
  assert.deepEqual(
    upload.upload.scores.filter((s) => s.score > 0.8).map((s) => s.text),
    ["el agua"],
  );
});
