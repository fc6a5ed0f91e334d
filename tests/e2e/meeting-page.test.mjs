// A meeting from the page in the real program: the button starts the native
// capture with the main service's speech key, a private PulseAudio daemon
// plays one tone into the microphone and another into the desktop's output,
// the speech stand-in names them, and the stop saves the "You"/"Them"
// transcript as a meeting document on the main-service stand-in.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startOrva } from "./harness.mjs";
import { makeMeetingTones } from "./support/audio-fixtures.mjs";
import { pageBundle } from "./support/listening-bundle.mjs";
import { startSoundServer } from "./support/sound-server.mjs";
import { startSpeechStandIn } from "./support/speech-stand-in.mjs";

const web = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../web",
);
const { startStandIn, meetingNotesOf } = await import(
  path.join(web, "test-support/stand-in-server.mjs")
);

const KEY = `page-key-${process.pid}-${Date.now()}`;
let sound, speech, standIn, app, bundle, tones;

before(async () => {
  tones = makeMeetingTones();
  sound = await startSoundServer();
  speech = await startSpeechStandIn({
    low: "hello from me",
    high: "hello from them",
    silence: "",
  });
  standIn = await startStandIn();
  standIn.main.sttKey = KEY;
  bundle =
    (await pageBundle(standIn.main.url, "meeting-entry.tsx", "meeting")) +
    "\nwindow.meeting = meeting;";
  app = await startOrva({
    env: {
      PULSE_SERVER: sound.env.PULSE_SERVER,
      PULSE_CLIENTCONFIG: sound.env.PULSE_CLIENTCONFIG,
      GOOGLE_STT_KEY: "",
      ORVA_TEST_STT_ENDPOINT: speech.url,
      ORVA_TEST_CA_FILE: speech.caFile,
    },
    keepHome: true,
  });
});

after(async () => {
  await app?.close();
  app?.home.remove();
  await sound?.stop();
  await speech?.stop();
  await standIn?.close();
  tones?.remove();
});

// Scoped to the mounted bar: the site's own Talk screen may show its meeting controls too.
const chipText = `return document.querySelector('#meeting-bar [data-chip="meeting"]')?.textContent ?? "";`;
const click = () =>
  app.exec(
    `document.querySelector('#meeting-bar [data-control="meeting"]').click();`,
  );

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory()
      ? filesUnder(p)
      : e.isFile() && statSync(p).size < 50_000_000
        ? [p]
        : [];
  });
}

test("a meeting started from the button is saved as a meeting document with both speakers", async () => {
  const { access_token, refresh_token } = standIn.main.issueTokens();
  await app.exec(bundle);
  await app.exec(
    `meeting.storeTokens(arguments[0], arguments[1]); meeting.mount();`,
    access_token,
    refresh_token,
  );
  await app.waitFor(
    `return document.querySelector('#meeting-bar [data-control="meeting"]')?.title === "Transcribe meeting audio";`,
  );

  void sound.play(tones.at("low.wav"), "mic_feed");
  void sound.play(tones.at("high.wav"), "speakers");
  await click();
  await app.waitFor(
    `${chipText.replace("return ", "const t = ")}; return t.includes("Transcribing…");`,
    20000,
  );
  assert.equal(standIn.main.calls("GET", "/stt-key").length, 1);

  // Both capture streams open, then two seconds of audio go through them.
  const until = async (check, ms) => {
    const end = Date.now() + ms;
    while (!check()) {
      if (Date.now() > end) throw new Error("condition not reached in time");
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  await until(() => sound.recordingStreams() >= 2, 20000);
  const opened = Date.now();
  await until(() => Date.now() - opened >= 2000, 5000);

  await click();
  await app.waitFor(
    `return document.querySelector('#meeting-bar [data-chip="meeting"] a')?.textContent.includes("Transcript saved to Documents");`,
    60000,
  );

  // The page's key went to the speech service; the page's GOOGLE_STT_KEY fall-back was empty.
  const records = speech.records();
  assert.ok(records.length >= 2, JSON.stringify(records));
  assert.ok(records.every((r) => r.key === KEY));

  const [notes] = standIn.main.calls("POST", "/meeting-notes");
  const lines = notes.json.transcript.split("\n").sort();
  assert.deepEqual(lines, ["Them: hello from them", "You: hello from me"]);
  const [doc] = standIn.main.calls("POST", "/documents");
  assert.equal(doc.json.doc_type, "meeting");
  assert.deepEqual(doc.json.metadata, {
    word_count: 8,
    platform: "screen_share",
  });
  assert.equal(doc.json.content, meetingNotesOf(notes.json.transcript));

  const { id } = JSON.parse(
    await fetch(`${standIn.main.url}/documents`, {
      headers: { authorization: `Bearer ${access_token}` },
    }).then((r) => r.text()),
  )[0];
  const r = await app.run(
    `return { href: document.querySelector('#meeting-bar [data-chip="meeting"] a').getAttribute("href"), titles: window.__meetingTitles };`,
  );
  assert.deepEqual(r.ok, {
    href: `/documents/${id}`,
    titles: [{ id, title: "Meeting notes", type: "meeting" }],
  });

  // The key is in no log line, no page storage and no file the program wrote.
  assert.ok(!app.log().includes(KEY), "the driver's log holds the key");
  const stored = await app.run(
    `return JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });`,
  );
  assert.ok(!stored.ok.includes(KEY));
  for (const file of filesUnder(app.home.home))
    assert.ok(!readFileSync(file).includes(KEY), `${file} holds the key`);
});
