// Spoken end of utterance to the first reply audio at the null sink, in the
// real program (test build under WebKitWebDriver). A sentence made with
// espeak-ng, cut hard where its voice ends, is played into a private PulseAudio
// daemon's virtual microphone; the page runs the Talk screen's loop and the real
// turn (web/test-support/voice-turn.ts) against the main service's stand-in,
// which answers at once: the transcript, the talk stream in one write and every
// speech request with the same ready MP3. The reply plays into the daemon's
// "speakers" null sink, read at its monitor by a bare client (parec).
// Per turn, from the end of the playback into the microphone (paplay drained):
//   timer      -> the silence timer stops the recording (less the 1,100 ms window)
//                 = heard (the sound path to the detector's first quiet frame)
//                 + late (the timer's firing after that frame + 1,100 ms)
//   upload     -> the upload's arrival at the stand-in (the recording's end, the body, the wire)
//   transcript -> the transcript handed to the turn (the stand-in's answer read)
//   request    -> the talk request's arrival at the stand-in (context from the page's store, the body)
//   token      -> the reply's first text delta
//   cut        -> the first chunk cut off for speech
//   tts        -> its audio fetched and handed to the engine
//   start      -> the decoded source started
//   sink       -> the first reply sample at the null sink (less the MP3's own quiet lead-in)
// `added` is their sum: what the page and the program put on top of the window.
// The stand-in's own time per answer (its request's arrival to the answer's
// last byte) is taken on its side and printed beside it.
//   node bench/voice-turn/run.mjs [--turns 20] [--warmup 2]
// Needs the program (ORVA_BIN), a display and a session bus (bench/run.sh gives all three).
import path from "node:path";
import { fmt, parseArgs, root, sleep, speedProbe, stats, writeResult } from "../reference/driver.mjs";
import { clickToStart } from "../../tests/e2e/support/spoken-program.mjs";
import {
  SILENCE_MS,
  epochNow,
  makeUtterance,
  nextPhase,
  recordArrivals,
  standInModule,
  startSpokenProgram,
  waitUntil,
} from "../support/voice.mjs";

const opts = parseArgs(process.argv.slice(2), { turns: 20, warmup: 2 });
const { speakToMp3, startStandIn } = await standInModule();
// The sink's threshold (of 32767); the reply's lead-in is judged by the same one.
const THRESHOLD = 1000;
const REPLY = [{ text: "Hello there. " }, { text: "How can I help?" }, "data: [DONE]"];

const STAGES = [
  ["timer", "end of speech -> silence timer end"],
  ["upload", "-> upload on the wire"],
  ["transcript", "-> transcript back"],
  ["request", "-> talk request on the wire"],
  ["token", "-> first token"],
  ["cut", "-> first chunk cut"],
  ["tts", "-> TTS fetched"],
  ["start", "-> playback start"],
  ["sink", "-> first sample at the null sink"],
];
const PARTS = [
  ["heard", "timer: end of speech -> the detector's first quiet frame"],
  ["late", "timer: first quiet frame + 1,100 ms -> the timer's stop"],
  ["uploadCall", "upload: timer's stop -> the upload's fetch call"],
  ["contextRead", "request: transcript -> the page's store read for it"],
  ["requestCall", "request: store read -> the talk request handed to the client"],
];

// Signs in and builds the loop and the turn.
const SETUP = `
  voice.storeTokens(a[0], a[1]);
  await voice.deriveSealingKey(a[0]);
  window.__voice = voice.createVoiceTurns();
  return performance.timeOrigin;
`;

// a[0]: the MP3 in base64. How long it is quiet (by the sink's threshold) once decoded by the page's context.
const LEAD_IN = `
  const ctx = window.__voice.loop.state.audioContext;
  const bytes = Uint8Array.from(atob(a[0]), (c) => c.charCodeAt(0));
  const decoded = await ctx.decodeAudioData(bytes.buffer);
  const samples = decoded.getChannelData(0);
  let i = 0;
  while (i < samples.length && Math.abs(samples[i]) * 32767 <= a[1]) i++;
  return { ms: (i / decoded.sampleRate) * 1000, rate: ctx.sampleRate, state: ctx.state };
`;

const said = makeUtterance();
const standIn = await startStandIn();
const replyAudio = await speakToMp3("Hello there.");
standIn.main.speechAudio = replyAudio;
standIn.main.talk = { lines: REPLY, cut: "whole", chunkDelayMs: 0 };
const arrivals = recordArrivals(standIn.main);
const served = [];
standIn.main.server.on("request", (req, res) => {
  const start = epochNow();
  res.on("finish", () => served.push({ url: req.url, start, end: epochNow() }));
});
const servedFor = (prefix, since) => {
  const s = served.find((r) => r.url.startsWith(prefix) && r.start >= since);
  return s ? s.end - s.start : NaN;
};

let program;
let ear;
let probeBefore;
let leadIn;
let history = [];
const rows = [];
try {
  program = await startSpokenProgram(standIn, "voice-turn-entry.ts", "voice");
  const { app, sound } = program;
  ear = await sound.hear("speakers", { threshold: THRESHOLD });
  const setup = await app.run(SETUP, program.tokens.access_token, program.tokens.refresh_token);
  if (setup.err) throw new Error(`setup: ${setup.err}`);
  const origin = setup.ok;
  const page = (t) => origin + t;
  await clickToStart(app, "window.__voice.loop.primaryAction()", "window.__voice.loop.state.started");
  await app.waitFor(`return window.__voice.detecting();`);
  const lead = await app.run(LEAD_IN, replyAudio.toString("base64"), THRESHOLD);
  if (lead.err) throw new Error(`lead-in: ${lead.err}`);
  leadIn = lead.ok;
  if (leadIn.state !== "running") throw new Error(`the page's audio context is ${leadIn.state}`);
  // The detector calibrates for 900 ms each time it starts.
  await sleep(1500);
  probeBefore = speedProbe();

  for (let i = 0; i < opts.warmup + opts.turns; i++) {
    await nextPhase();
    await app.run(`window.__voice.arm();`);
    ear.heard.firstLoudAt = null; // the last reply has played out
    await sound.speak(said.file);
    const ended = epochNow();
    // Only the node side is polled while the turn runs, so the page's thread is left alone.
    const heardAt = await waitUntil(() => ear.heard.firstLoudAt, 20000, `reply audio after utterance ${i + 1}`).catch(
      async (e) => {
        const r = await app.run(`return { marks: window.__voice.marks.at(-1), errors: window.__voice.errors };`);
        throw new Error(`${e.message}: ${JSON.stringify(r)}\n${app.log().slice(-3000)}`);
      },
    );
    const m = await app.waitFor(`const m = window.__voice.marks[${i}]; return m.listening !== null && m;`, 20000);
    const uploaded = arrivals.firstAfter("POST", "/transcribe", ended);
    const asked = arrivals.firstAfter("POST", "/talk", ended);
    const missing = Object.entries(m).filter(([, v]) => v === null);
    if (missing.length > 0 || uploaded === undefined || asked === undefined)
      throw new Error(`turn ${i + 1} skipped a step: ${JSON.stringify({ m, uploaded, asked })}`);
    const sinkStart = heardAt - leadIn.ms;
    const row = {
      timer: page(m.timerEnd) - ended - SILENCE_MS,
      upload: uploaded - page(m.timerEnd),
      transcript: page(m.transcript) - uploaded,
      request: asked - page(m.transcript),
      token: page(m.firstDelta) - asked,
      cut: m.firstCut - m.firstDelta,
      tts: m.firstAudio - m.firstCut,
      start: m.playbackStart - m.firstAudio,
      sink: sinkStart - page(m.playbackStart),
      added: sinkStart - ended - SILENCE_MS,
      heard: page(m.firstQuiet) - ended,
      late: m.timerEnd - m.firstQuiet - SILENCE_MS,
      uploadCall: m.uploadCall - m.timerEnd,
      contextRead: m.contextRead - m.transcript,
      requestCall: m.requestSent - m.contextRead,
      standIn: servedFor("/transcribe", ended) + servedFor("/talk", ended) + servedFor("/tts", ended),
    };
    if (i >= opts.warmup) rows.push(row);
    // Detection starts again once the reply has played; give it its calibration.
    await app.waitFor(`return window.__voice.detecting() && performance.now() - window.__voice.marks[${i}].listening > 1000;`, 20000);
  }
  const end = await app.run(`return { errors: window.__voice.errors, history: window.__voice.history };`);
  if (end.err) throw new Error(end.err);
  if (end.ok.errors.length > 0) throw new Error(`the page reported: ${end.ok.errors.join("; ")}`);
  history = end.ok.history;
} finally {
  await ear?.stop();
  await program?.close();
  await standIn.close();
  said.remove();
}
const probeAfter = speedProbe();

const column = (key) => stats(rows.map((r) => r[key]));
const added = column("added");
const stages = Object.fromEntries(STAGES.map(([key]) => [key, column(key)]));
const parts = Object.fromEntries(PARTS.map(([key]) => [key, column(key)]));
const stageSum = STAGES.reduce((sum, [key]) => sum + stages[key].median, 0);
const [biggestKey, biggestLabel] = [...STAGES].sort((x, y) => stages[y[0]].median - stages[x[0]].median)[0];
const standInOwn = column("standIn");
const result = {
  benchmark: "voice-turn",
  utterance_seconds: said.seconds,
  silence_window_ms: SILENCE_MS,
  reply_lead_in_ms: leadIn.ms,
  context_rate: leadIn.rate,
  total_ms: stats(rows.map((r) => r.added + SILENCE_MS)),
  added_ms: added,
  stages_ms: stages,
  parts_ms: parts,
  biggest_stage: { stage: biggestKey, median_ms: stages[biggestKey].median, share: stages[biggestKey].median / stageSum },
  stand_in_own_ms: standInOwn,
  page_and_program_ms: added.median - standInOwn.median,
  turns_stored: history.length / 2,
  speed_probe_ms: { before: probeBefore, after: probeAfter },
  samples: rows,
};
const file = writeResult("voice-turn", result);

const pct = (x) => `${fmt((100 * x) / stageSum, 0)}%`;
console.log(
  `spoken end of utterance to the first reply audio at the null sink (${rows.length} turns of a ${fmt(said.seconds, 2)} s sentence, ${opts.warmup} more before them)`,
);
console.log(`  total   median ${fmt(result.total_ms.median)} ms  min ${fmt(result.total_ms.min)}  p90 ${fmt(result.total_ms.p90)}  max ${fmt(result.total_ms.max)}`);
console.log(`  added beyond the ${SILENCE_MS} ms silence window: median ${fmt(added.median)} ms  min ${fmt(added.min)}  p90 ${fmt(added.p90)}  max ${fmt(added.max)}`);
console.log(`  stage                                   median      p90   share of the stages' medians (${fmt(stageSum)} ms)`);
for (const [key, label] of STAGES)
  console.log(`  ${label.padEnd(38)} ${fmt(stages[key].median).padStart(7)} ${fmt(stages[key].p90).padStart(8)}   ${pct(stages[key].median)}`);
for (const [key, label] of PARTS)
  console.log(`    ${label.padEnd(62)} ${fmt(parts[key].median).padStart(7)} ${fmt(parts[key].p90).padStart(8)}`);
// The microphone's path to the page lags more the longer its stream is open; turn by turn shows it.
console.log(`  heard, turn by turn: ${rows.map((r) => fmt(r.heard, 0)).join(" ")} ms`);
console.log(`  biggest share: ${biggestLabel.replace(/^-> /, "")} (${fmt(stages[biggestKey].median)} ms, ${pct(stages[biggestKey].median)})`);
console.log(`  the stand-in's own answers (transcribe + talk + tts): median ${fmt(standInOwn.median)} ms; the page and the program add ${fmt(result.page_and_program_ms)} ms`);
console.log(`  the reply MP3's quiet lead-in (taken off the sink's time): ${fmt(leadIn.ms)} ms; the page's audio context runs at ${leadIn.rate} Hz`);
console.log(`  turns stored in the page's history: ${result.turns_stored}`);
console.log(`  speed probe ${fmt(probeBefore)} ms before, ${fmt(probeAfter)} ms after`);
console.log(`results: ${path.relative(root, file)}`);
