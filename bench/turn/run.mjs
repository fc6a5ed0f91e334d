#!/usr/bin/env node
// Typed text to first spoken audio in the real program (test build) against
// the main service's stand-in, which answers the talk stream in one write and
// every speech request with the same ready MP3. Each turn is the page's own:
// the local store (sealed, over the shell's SQL service), the client, the
// stream reader, the reply's text path, the speech queue and the audio engine.
// Split, from the page's clock (performance.now()):
//   request build   typed text -> the talk request handed to the client (the local
//                   memory's reads through the bridge shown apart)
//   first token     -> the reply's first text delta
//   first chunk cut -> the first chunk cut off for speech (its audio asked for)
//   TTS fetch       -> the chunk's audio fetched and handed to the engine
//   playback start  -> the decoded audio's source started
// and, outside the page, the first sound at the PulseAudio null sink's monitor.
// The stand-in's own time for both requests is taken on its side; the rest is
// what the page (with WebKit's network path) adds. Median of --turns turns
// after --warm turns that are not counted, over a store already holding --stored
// earlier turns (the usage pattern reads up to 200 of them).
//   node bench/turn/run.mjs [--turns 20] [--warm 2] [--stored 0]
// Needs the program (ORVA_BIN), a display and a session bus (bench/run.sh gives all three).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { fmt, parseArgs, stats, writeResult } from "../reference/driver.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const opts = parseArgs(process.argv.slice(2), { turns: 20, warm: 2, stored: 0 });
const { startOrva } = await import(path.join(root, "tests/e2e/harness.mjs"));
const { clickMainWindow } = await import(path.join(root, "tests/e2e/support/desktop.mjs"));
const { pageBundle } = await import(path.join(root, "tests/e2e/support/listening-bundle.mjs"));
const { unlockAudio } = await import(path.join(root, "tests/e2e/support/listening-page.mjs"));
const { startSoundServer } = await import(path.join(root, "tests/e2e/support/sound-server.mjs"));
const { speakToMp3, startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

const epochNow = () => performance.timeOrigin + performance.now();
const THRESHOLD = 1000;

/** How long the MP3 is silent before its first sample above the sink's threshold, as lame decodes it (ms). */
function leadInMs(mp3) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-turn-bench-"));
  try {
    writeFileSync(path.join(dir, "a.mp3"), mp3);
    execFileSync("lame", ["--quiet", "--decode", path.join(dir, "a.mp3"), path.join(dir, "a.wav")]);
    const wav = readFileSync(path.join(dir, "a.wav"));
    const rate = wav.readUInt32LE(24);
    const pcm = wav.subarray(44);
    let i = 0;
    while (i < pcm.length / 2 && Math.abs(pcm.readInt16LE(i * 2)) <= THRESHOLD) i++;
    return (i / rate) * 1000;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const sound = await startSoundServer();
const standIn = await startStandIn();
standIn.main.speechAudio = await speakToMp3("Sure.");
const leadIn = leadInMs(standIn.main.speechAudio);
standIn.main.talk = {
  lines: [{ text: "Sure, here is a short answer. " }, { text: "It has a second sentence too." }, "data: [DONE]"],
  cut: "whole",
  chunkDelayMs: 0,
};
// The stand-in's own time per request: from its headers' arrival to the answer's last byte.
const served = [];
standIn.main.server.on("request", (req, res) => {
  const start = epochNow();
  res.on("finish", () => served.push({ path: new URL(req.url, "http://x").pathname, start, end: epochNow() }));
});

const app = await startOrva({ env: { PULSE_SERVER: sound.env.PULSE_SERVER, PULSE_CLIENTCONFIG: sound.env.PULSE_CLIENTCONFIG } });
const ear = await sound.hear("speakers", { threshold: THRESHOLD });
const rows = [];
try {
  await app.exec((await pageBundle(standIn.main.url, "talk-entry.ts", "talk")) + "\nwindow.talk = talk;");
  await unlockAudio(app, clickMainWindow);
  const tokens = standIn.main.issueTokens();
  const ready = await app.run(
    `talk.storeTokens(a[0], a[1]);
     await talk.deriveSealingKey(a[0]);
     for (let i = 0; i < a[2]; i++) await talk.addConversation("earlier", "an earlier question " + i, "an earlier answer " + i);
     window.turns = talk.createTypedTurns({ memory: "store", engine: window.__unlockedEngine });
     // When a decoded chunk starts to play.
     const start = AudioBufferSourceNode.prototype.start;
     AudioBufferSourceNode.prototype.start = function (...args) {
       window.__starts?.push(performance.now());
       return start.apply(this, args);
     };
     return performance.timeOrigin;`,
    tokens.access_token,
    tokens.refresh_token,
    opts.stored,
  );
  if (ready.err) throw new Error(ready.err);
  const origin = ready.ok;

  for (let i = 0; i < opts.warm + opts.turns; i++) {
    served.length = 0;
    ear.heard.firstLoudAt = null;
    const r = await app.run(
      `window.__starts = [];
       const rec = await window.turns.ask(a[0]);
       return { ...rec.marks, sourceStart: window.__starts[0] ?? null, states: rec.states, errors: rec.errors };`,
      `tell me something short, number ${i + 1}`,
    );
    if (r.err) throw new Error(r.err);
    const m = r.ok;
    if (m.states.at(-1) !== "listening" || m.sourceStart === null || m.errors.some((e) => e !== null))
      throw new Error(`turn ${i + 1} did not speak and end listening: ${JSON.stringify(m)}`);
    for (let k = 0; k < 100 && ear.heard.firstLoudAt === null; k++) await new Promise((res) => setTimeout(res, 20));
    const service = (p) => served.filter((s) => s.path === p).sort((a, b) => a.start - b.start)[0];
    const talk = service("/talk");
    const tts = service("/tts");
    if (i < opts.warm) continue;
    rows.push({
      requestBuild: m.requestSent - m.asked,
      memoryRead: m.contextRead - m.asked,
      firstToken: m.firstDelta - m.requestSent,
      firstCut: m.firstCut - m.firstDelta,
      ttsFetch: m.firstAudio - m.firstCut,
      playbackStart: m.sourceStart - m.firstAudio,
      total: m.sourceStart - m.asked,
      toSpeakers: ear.heard.firstLoudAt === null ? NaN : ear.heard.firstLoudAt - origin - m.sourceStart,
      heard: ear.heard.firstLoudAt === null ? NaN : ear.heard.firstLoudAt - origin - m.asked,
      serviceTalk: talk ? talk.end - talk.start : NaN,
      serviceTts: tts ? tts.end - tts.start : NaN,
    });
  }
} finally {
  await ear.stop();
  await app.close();
  await sound.stop();
  await standIn.close();
}

const STAGES = [
  ["requestBuild", "request build"],
  ["firstToken", "first token"],
  ["firstCut", "first chunk cut"],
  ["ttsFetch", "TTS fetch"],
  ["playbackStart", "playback start"],
];
const median = (key) => stats(rows.map((r) => r[key]).filter((v) => !Number.isNaN(v)));
const result = { benchmark: "turn", turns: rows.length, warm: opts.warm, stored: opts.stored, leadInMs: leadIn, stages: {}, rows };
for (const [key] of [...STAGES, ["memoryRead"], ["total"], ["toSpeakers"], ["heard"], ["serviceTalk"], ["serviceTts"]]) result.stages[key] = median(key);
const totalMedian = result.stages.total.median;
const service = result.stages.serviceTalk.median + result.stages.serviceTts.median;
result.pageAdds = totalMedian - service;
result.biggest = STAGES.map(([key, label]) => ({ label, ms: result.stages[key].median })).sort((a, b) => b.ms - a.ms)[0];
const file = writeResult("turn", result);

console.log(`typed text to first spoken audio, ${rows.length} turns over ${opts.stored} stored ones (median, p90 in ms):`);
for (const [key, label] of STAGES) {
  const s = result.stages[key];
  console.log(`  ${label.padEnd(16)} ${fmt(s.median, 2).padStart(8)}  (p90 ${fmt(s.p90, 2)})  ${fmt((s.median / totalMedian) * 100, 0)} %`);
}
const build = result.stages.requestBuild;
console.log(`  (request build: ${fmt(result.stages.memoryRead.median, 2)} of it reading the local memory through the bridge; ` +
  `min-max ${fmt(build.min, 2)}-${fmt(build.max, 2)}; goal at most 40 ms: ${build.median <= 40 ? "MET" : "NOT MET"})`);
console.log(`  ${"source started".padEnd(16)} ${fmt(totalMedian, 2).padStart(8)}  (p90 ${fmt(result.stages.total.p90, 2)})`);
console.log(`  ${"heard at sink".padEnd(16)} ${fmt(result.stages.heard.median, 2).padStart(8)}  (p90 ${fmt(result.stages.heard.p90, 2)}): ` +
  `${fmt(result.stages.toSpeakers.median, 2)} after the source started, of which ${fmt(leadIn, 1)} is the MP3's own lead-in (as lame decodes it)`);
console.log(`the stand-in's own time: talk ${fmt(result.stages.serviceTalk.median, 2)}, speech ${fmt(result.stages.serviceTts.median, 2)}`);
console.log(`the page adds ${fmt(result.pageAdds, 2)} ms of ${fmt(totalMedian, 2)}; biggest share: ${result.biggest.label} (${fmt(result.biggest.ms, 2)} ms)`);
console.log(`results: ${path.relative(root, file)}`);
