// One typed turn in the real program against the main service's stand-in: the
// streamed reply shows, is spoken into a private PulseAudio daemon's null
// sink, is stored sealed in the program's SQLite file, is emitted as
// "orva://response" (the desktop's notification while the window is hidden),
// and only its https address reaches the desktop's opener.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { recordEvent, seen, startOrva } from "./harness.mjs";
import { clickMainWindow, ensureWindowManager, minimize, startFake, until } from "./support/desktop.mjs";
import { pageBundle } from "./support/listening-bundle.mjs";
import { unlockAudio } from "./support/listening-page.mjs";
import { startSoundServer } from "./support/sound-server.mjs";
import { makeStandInOpener } from "./support/stand-in-opener.mjs";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const { speakToMp3, startStandIn } = await import(path.join(web, "test-support/stand-in-server.mjs"));

let sound, standIn, opener, wm, notifications, app, token;

before(async () => {
  sound = await startSoundServer();
  standIn = await startStandIn();
  opener = makeStandInOpener();
  wm = await ensureWindowManager();
  notifications = startFake("notifications");
  await notifications.next((l) => l.event === "ready");
  const bundle = (await pageBundle(standIn.main.url, "talk-entry.ts", "talk")) + "\nwindow.talk = talk;";
  app = await startOrva({
    env: { PULSE_SERVER: sound.env.PULSE_SERVER, PULSE_CLIENTCONFIG: sound.env.PULSE_CLIENTCONFIG, PATH: opener.path },
  });
  await app.exec(bundle);
  // The page's audio starts only after a user's gesture, as the Talk screen's first tap gives it.
  await unlockAudio(app, clickMainWindow);
  // Signed in, as the page's layout does it: the session stored, the sealing key derived from its token.
  const tokens = standIn.main.issueTokens();
  token = tokens.access_token;
  const r = await app.run(
    `talk.storeTokens(a[0], a[1]);
     await talk.deriveSealingKey(a[0]);
     window.turns = talk.createTypedTurns({ memory: "store", engine: window.__unlockedEngine });
     return true;`,
    tokens.access_token,
    tokens.refresh_token,
  );
  assert.deepEqual(r, { ok: true });
  await recordEvent(app, "orva://response");
});

after(async () => {
  await app?.close();
  notifications?.stop();
  wm?.kill();
  await sound?.stop();
  await standIn?.close();
  opener?.remove();
});

const ask = async (text) => {
  const r = await app.run(`return await window.turns.ask(a[0]);`, text);
  assert.ok(r.ok, JSON.stringify(r));
  return r.ok;
};

/** Every row of the program's own database file, read beside the program with the sqlite3 tool. */
function storedTurns() {
  const find = (dir) =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? find(path.join(dir, e.name)) : e.name === "orva.db" ? [path.join(dir, e.name)] : [],
    );
  const [file, ...others] = find(app.home.home);
  assert.ok(file && others.length === 0, `one orva.db under the home: ${[file, ...others]}`);
  const out = execFileSync("sqlite3", ["-readonly", "-json", file,
    "SELECT session_id, user_message, assistant_message FROM conversations ORDER BY created_at"], { encoding: "utf8" });
  return out.trim() === "" ? [] : JSON.parse(out);
}

const ASKED = "what is the weather like at the bay";
const REPLY = "The sky is clear over the bay today. Enjoy the sunshine while it lasts!";

test("a typed message's reply shows, is spoken, stored sealed and emitted; only its https address opens", async () => {
  standIn.reset();
  standIn.main.talk = {
    lines: [
      { text: "[emotion:warm]The sky is clear " },
      { text: "over the bay today. " },
      { action: "open_url", url: "javascript:alert(document.cookie)" },
      { action: "open_url", url: "https://example.org/forecast?city=Oslo" },
      { text: "Enjoy the sunshine while it lasts!" },
      "data: [DONE]",
    ],
    // Mid-line cuts in the network writes.
    cut: 5,
  };
  const ear = await sound.hear("speakers");
  const r = await ask(ASKED);
  assert.deepEqual(r.states, ["thinking", "speaking", "listening"]);
  assert.deepEqual(r.errors, [null]);
  assert.equal(r.shown, REPLY);
  assert.deepEqual(r.history, [
    { role: "user", content: ASKED },
    { role: "assistant", content: REPLY },
  ]);

  // Signed in: the talk and speech requests go to the signed-in endpoints with the session's token.
  const [talk] = standIn.main.calls("POST", "/talk");
  assert.equal(talk.headers.authorization, `Bearer ${token}`);
  assert.deepEqual(talk.json.messages.at(-1), { role: "user", content: ASKED });
  // Each chunk once, as the reply was cut; their audio is fetched ahead at once, so they may arrive in any order.
  const speech = standIn.main.calls("POST", "/tts");
  assert.deepEqual(speech.map((c) => c.json.text).sort(),
    ["The sky is clear", "over the bay today.", "Enjoy the sunshine while it lasts!"].sort());
  assert.ok(speech.every((c) => c.headers.authorization === `Bearer ${token}`));

  // Played to the desktop's output: the turn ended listening only after the last chunk, so its sound is there.
  await until(() => ear.soundSeconds() >= 1, "a second of speech at the null sink", 5000);
  const heard = await ear.stop();
  assert.ok(heard.peak > 5000, `peak ${heard.peak}`);
  assert.ok(r.loud >= 10 && r.lastLevel === 0, `${r.loud} amplitude values, last ${r.lastLevel}`);

  // Sealed in the file: neither text appears; the page's store reads both back under the same key.
  const rows = storedTurns();
  assert.equal(rows.length, 1);
  assert.equal(rows[0].session_id, "conversation-1");
  for (const [column, plain] of [["user_message", ASKED], ["assistant_message", REPLY]]) {
    assert.match(rows[0][column], /^enc1:[A-Za-z0-9+/]{16}\.[A-Za-z0-9+/=]+$/, column);
    for (const word of plain.split(/\W+/).filter((w) => w.length > 3))
      assert.ok(!rows[0][column].includes(word), `${column} holds "${word}"`);
  }
  const back = await app.run(`return (await talk.listConversations()).map((t) => [t.userMessage, t.assistantMessage]);`);
  assert.deepEqual(back.ok, [[ASKED, REPLY]]);

  assert.deepEqual((await seen(app, "orva://response")).map((e) => e.payload), [REPLY]);

  // The javascript: address came first in the stream; only the https one reached the opener.
  assert.deepEqual(await opener.waitOpened(1), ["https://example.org/forecast?city=Oslo"]);
  assert.equal(notifications.lines.filter((l) => l.event === "notify").length, 0, "no notification while shown");
});

test("while the window is hidden the reply also comes as the desktop's notification, its first 120 characters", async () => {
  standIn.reset();
  const reply =
    "Your timer is set for ten minutes [starting now]. I will let you know when it rings, and I can add a second one for the oven if you like.";
  standIn.main.talk = { lines: [{ text: reply }, "data: [DONE]"], cut: "lines" };
  await minimize();
  const from = notifications.lines.length;
  const r = await ask("set a timer for ten minutes");
  assert.equal(r.states.at(-1), "listening");
  const notice = "Your timer is set for ten minutes . I will let you know when it rings, and I can add a second one for the oven if you li";
  const shown = await notifications.next((l) => l.event === "notify", from);
  assert.deepEqual([shown.summary, shown.body], ["Orva", notice]);
  assert.equal((await seen(app, "orva://response")).at(-1).payload, notice);
  assert.equal(storedTurns().length, 2);
});

/** The program's web process: its resident memory in MB. */
function webProcessMegabytes() {
  const parent = app.program[0].pid;
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const status = readFileSync(`/proc/${name}/status`, "utf8");
      if (!/^Name:\s+WebKitWebProces/m.test(status) || Number(/^PPid:\s+(\d+)/m.exec(status)[1]) !== parent) continue;
      return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]) / 1024;
    } catch {
      // gone meanwhile
    }
  }
  throw new Error("no web process under the program");
}

/** Hostile replies, made as they are written: never held whole. `ended` is set once the stand-in stops writing. */
const writing = { ended: false };
function* textEvents(megabytes) {
  try {
    const event = `data: ${JSON.stringify({ text: "the long reply goes on and on ".repeat(34).slice(0, 1000) })}\n`;
    const write = event.repeat(64);
    for (let sent = 0; sent < megabytes * 1024 * 1024; sent += write.length) yield write;
  } finally {
    writing.ended = true;
  }
}
function* oneLine(megabytes) {
  try {
    yield 'data: {"text":"';
    const piece = "x".repeat(64 * 1024);
    for (let sent = 0; sent < megabytes * 1024 * 1024; sent += piece.length) yield piece;
    yield '"}\n';
  } finally {
    writing.ended = true;
  }
}

// What the web process may grow by while one reply streams: the cut reply, its speech and its store.
const WEB_PROCESS_GROWTH_MB = 300;

for (const [name, stream] of [
  ["200 MB of 1 KB text events", () => textEvents(200)],
  ["one 64 MB line", () => oneLine(64)],
]) {
  test(`a hostile reply of ${name}: cut and said so, commands keep answering within 1 s, the web process grows by under ${WEB_PROCESS_GROWTH_MB} MB`, async (t) => {
    standIn.reset();
    standIn.main.speechAudio = await speakToMp3("ok");
    writing.ended = false;
    standIn.main.script("POST", "/talk", { status: 200, stream: stream(), chunkDelayMs: 0 });
    await app.exec(`window.hostile = null; window.turns.ask(arguments[0]).then((r) => (window.hostile = r));`, "go on");
    const before = webProcessMegabytes();
    let slowest = 0;
    let largest = before;
    // Commands through the page while the reply streams, and a few after its reading stopped.
    for (let after = 0; after < 5; after += writing.ended ? 1 : 0) {
      const start = Date.now();
      const pong = await app.invoke("plugin:app|version");
      slowest = Math.max(slowest, Date.now() - start);
      assert.ok(pong.ok, JSON.stringify(pong));
      largest = Math.max(largest, webProcessMegabytes());
    }
    t.diagnostic(`slowest command ${slowest} ms; web process ${before.toFixed(0)} MB, at most ${largest.toFixed(0)} MB`);
    assert.ok(slowest < 1000, `a command took ${slowest} ms during the reply`);
    assert.ok(largest - before < WEB_PROCESS_GROWTH_MB, `the web process grew from ${before} to ${largest} MB`);
    // What was kept is being spoken; the user's stop ends it.
    await app.exec(`window.turns.state.speechSignal?.abort();`);
    const done = await app.waitFor(`return window.hostile;`, 30000);
    assert.equal(done.states.at(-1), "listening");
    assert.deepEqual(done.errors, [null, "cut"]);
    // Every whole event before the limit is kept, and nothing of the one line.
    if (name.startsWith("200")) assert.ok(done.shown.length > 900_000 && done.shown.length <= 1024 * 1024, `${done.shown.length}`);
    else assert.equal(done.shown, "");
  });
}
