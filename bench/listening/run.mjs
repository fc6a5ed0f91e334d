// End of speech to the transcription upload on the wire, in the real program
// (test build under WebKitWebDriver). A sentence made with espeak-ng, cut hard
// where its voice ends, is played into a private PulseAudio daemon's virtual
// microphone; the page runs detection, recording and upload as the Talk screen
// does (the sample recorder, as the program has no Opus recorder) against the
// stand-in of the main service. Per utterance:
//   added = arrival of the upload request at the stand-in
//           - the end of the playback into the null sink (paplay has drained)
//           - the 1,100 ms silence window
// so `added` is what the program puts on top of the fixed window: the sound
// path to the page, the 33 ms detection tick, the silence timer's lateness,
// building the body and sending it. The page's own clock splits it (its times
// are put on the epoch through performance.timeOrigin, so that split is
// approximate to a millisecond or so):
//   heard    end of playback -> the first quiet frame after the utterance
//   timer    the first quiet frame + 1,100 ms -> the recorder's stop
//   body     the recorder's stop -> the upload's fetch call
//   wire     the fetch call -> the request's arrival at the stand-in
//   own      timer + body + wire: what the page's own code and the network add
// The reference is the sound server's own share of `heard`: a plain client
// (parec, 5 ms fragments) reading the same source after the program has gone,
// its 512-sample frames judged by the same rule (rms above 0.03).
//   node bench/listening/run.mjs [--utterances 20] [--warmup 2]
import { spawn } from "node:child_process";
import path from "node:path";
import { fmt, parseArgs, root, sleep, speedProbe, stats, writeResult } from "../reference/driver.mjs";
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

const GOAL_MS = 30;
const opts = parseArgs(process.argv.slice(2), { utterances: 20, warmup: 2 });
const { startStandIn } = await standInModule();

// The page side: the detector on the microphone, with the loop's state kept
// at "listening" so that every utterance is uploaded; reads, stops and fetch
// calls are time-stamped on the epoch.
const PAGE = `
  const L = window.listening;
  const at = () => performance.timeOrigin + performance.now();
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 16000 },
  });
  const engine = new L.AudioEngine();
  engine.unlock();
  const ctx = engine.createContext();
  await ctx.resume();
  void L.prepareRecording(ctx);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  // As the loop does: one source for the detector and every recording.
  L.attachMicrophone(stream, ctx).source.connect(analyser);
  const bench = (window.__bench = { uploads: [], ready: false });
  let lastSpeech = null, firstQuiet = null, stop = null;
  const state = {
    voiceState: "listening", paused: false, muted: false, microphone: stream, audioContext: ctx,
    noiseFloor: 0.01, liveAmplitude: { current: 0 }, playbackVolume: { current: 1 }, detectionTimer: null,
    silenceTimer: null, detectionRecorder: null, pushToTalkHeld: false, pushToTalkRecorder: null, queuedUtterance: null,
  };
  // The detector's own reading, with the same threshold it applies next.
  state.analyser = {
    fftSize: analyser.fftSize,
    getFloatTimeDomainData(buffer) {
      analyser.getFloatTimeDomainData(buffer);
      const t = at();
      if (L.computeRms(buffer) > Math.max(0.03, 2.5 * state.noiseFloor)) { lastSpeech = t; firstQuiet = null; }
      else if (lastSpeech !== null && firstQuiet === null) firstQuiet = t;
    },
  };
  const fetchFirst = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).includes("/transcribe") && stop) { bench.uploads.push({ ...stop, fetchAt: at() }); stop = null; }
    return fetchFirst(url, init);
  };
  const detector = L.createVoiceDetector(state, {
    setVoiceState: () => {},
    askAssistant: async () => {},
    stopSpeech: () => {},
    track: () => {},
    createRecorder: (s, c) => {
      const r = L.createRecorder(s, c);
      const stopFirst = r.stop.bind(r);
      r.stop = () => { stop = { lastSpeech, firstQuiet, stopAt: at() }; lastSpeech = null; firstQuiet = null; stopFirst(); };
      return r;
    },
    onSamples: () => {},
    showError: (m) => { if (m) bench.error = m; },
    setTranscript: () => {},
    setPushToTalkPill: () => {},
    transcribeFailed: (s) => "failed " + s,
    transcriptionUnreachable: () => "unreachable",
  });
  detector.start();
  setTimeout(() => (bench.ready = true), 1500);
  return true;
`;

const said = makeUtterance();
const utterance = said.file;
const seconds = said.seconds;

/** End of playback to the first quiet frame as a bare PulseAudio client reads the source. */
async function referenceHeard(sound, count) {
  const reader = spawn(
    "parec",
    ["--device=mic", "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=5", "--raw"],
    { env: { ...process.env, ...sound.env }, stdio: ["ignore", "pipe", "ignore"] },
  );
  let pending = Buffer.alloc(0);
  let inSpeech = false;
  let firstQuiet = null;
  reader.stdout.on("data", (data) => {
    pending = Buffer.concat([pending, data]);
    for (; pending.length >= 2048; pending = pending.subarray(2048)) {
      let sum = 0;
      for (let i = 0; i < 2048; i += 4) sum += pending.readFloatLE(i) ** 2;
      if (Math.sqrt(sum / 512) > 0.03) [inSpeech, firstQuiet] = [true, null];
      else if (inSpeech) [inSpeech, firstQuiet] = [false, epochNow()];
    }
  });
  const heard = [];
  try {
    await sleep(500);
    for (let i = 0; i < count; i++) {
      firstQuiet = null;
      await sound.speak(utterance);
      const ended = epochNow();
      await sleep(500); // the sentence's own pauses end in speech again; its last quiet frame is the end
      if (firstQuiet === null) throw new Error("the reference client heard no end of speech");
      if (i >= opts.warmup) heard.push(firstQuiet - ended);
      await nextPhase();
    }
  } finally {
    reader.kill();
  }
  return heard;
}

const standIn = await startStandIn();
const arrivals = recordArrivals(standIn.main);
let program;
const rows = [];
const reference = [];
let probeBefore;
try {
  program = await startSpokenProgram(standIn, "listening-entry.ts", "listening");
  probeBefore = speedProbe();
  const { app, sound } = program;
  const started = await app.run(PAGE);
  if (!started.ok) throw new Error(`the page did not start listening: ${JSON.stringify(started)}`);
  await app.waitFor(`return window.__bench.ready;`);
  for (let i = 0; i < opts.warmup + opts.utterances; i++) {
    await sound.speak(utterance);
    const ended = epochNow();
    const arrived = await waitUntil(
      () => arrivals.firstAfter("POST", "/transcribe", ended),
      10000,
      `upload after utterance ${i + 1}`,
    ).catch((e) => {
      throw new Error(`${e.message}\n${app.log()}`);
    });
    const page = await app.waitFor(`return window.__bench.uploads.length > ${i} && window.__bench.uploads[${i}];`);
    if (i >= opts.warmup) {
      rows.push({
        added: arrived - ended - SILENCE_MS,
        heard: page.firstQuiet - ended,
        timer: page.stopAt - page.firstQuiet - SILENCE_MS,
        body: page.fetchAt - page.stopAt,
        wire: arrived - page.fetchAt,
        own: arrived - page.firstQuiet - SILENCE_MS,
      });
    }
    await nextPhase();
  }
  const error = await app.run(`return window.__bench.error ?? null;`);
  if (error.ok) throw new Error(`the page reported: ${error.ok}`);
  await program.closeProgram();
  reference.push(...(await referenceHeard(sound, opts.warmup + opts.utterances)));
} finally {
  await program?.close();
  await standIn.close();
  said.remove();
}
const probeAfter = speedProbe();

const column = (key) => stats(rows.map((r) => r[key]));
const added = column("added");
const result = {
  benchmark: "listening",
  utterance_seconds: seconds,
  silence_window_ms: SILENCE_MS,
  added_ms: added,
  goal_added_ms: GOAL_MS,
  ratio_added_to_goal: added.median / GOAL_MS,
  split_ms: {
    heard: column("heard"),
    timer: column("timer"),
    body: column("body"),
    wire: column("wire"),
    own: column("own"),
  },
  reference_heard_ms: stats(reference),
  ratio_heard_to_reference: column("heard").median / stats(reference).median,
  speed_probe_ms: { before: probeBefore, after: probeAfter },
  samples: rows,
  reference_samples: reference,
};
const file = writeResult("listening", result);

console.log(`end of speech to the upload on the wire, beyond the ${SILENCE_MS} ms silence window (${rows.length} utterances of ${fmt(seconds, 2)} s, ${opts.warmup} more before them)`);
console.log(`  added   median ${fmt(added.median)} ms  min ${fmt(added.min)}  p90 ${fmt(added.p90)}  max ${fmt(added.max)}`);
console.log(`  ratio to the ${GOAL_MS} ms goal ${fmt(result.ratio_added_to_goal, 2)} ${added.median <= GOAL_MS ? "MET" : "NOT MET"}`);
for (const [name, s] of Object.entries(result.split_ms))
  console.log(`  ${name.padEnd(6)}  median ${fmt(s.median)} ms  min ${fmt(s.min)}  p90 ${fmt(s.p90)}`);
console.log(`  heard, utterance by utterance: ${rows.map((r) => fmt(r.heard, 0)).join(" ")} ms`);
const heardOf = (list) => stats(list.map((r) => r.heard)).median;
const ends = Math.min(5, Math.floor(rows.length / 2));
console.log(`  heard over the session: first ${ends} median ${fmt(heardOf(rows.slice(0, ends)))} ms, last ${ends} median ${fmt(heardOf(rows.slice(-ends)))} ms`);
const ref = result.reference_heard_ms;
console.log(`  heard by a bare PulseAudio client (parec, 5 ms fragments): median ${fmt(ref.median)} ms  min ${fmt(ref.min)}  p90 ${fmt(ref.p90)}; program/reference ${fmt(result.ratio_heard_to_reference, 1)}`);
console.log(`  speed probe ${fmt(probeBefore)} ms before, ${fmt(probeAfter)} ms after`);
console.log(`results: ${path.relative(root, file)}`);
