// Page-side checks of the listening modules, as async function bodies that
// read their arguments from `a` (the harness's `run` form). The chromium test
// and the program's test run the same bodies; `window.listening` is the bundle.

const PRELUDE = `
  const L = window.listening;
  const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const summary = (amps) => ({
    count: amps.length,
    zeros: amps.filter((v) => v === 0).length,
    lastIsZero: amps[amps.length - 1] === 0,
    live: amps.filter((v) => v !== 0).every((v) => v >= 0.25 && v < 0.5),
  });
`;

/** a[0]: MP3 bytes in base64. Plays it to the end on the context path. */
export const PLAY_TO_END = `${PRELUDE}
  const bytes = bytesOf(a[0]);
  // An engine unlocked by a user's click, where the page has one.
  const engine = window.__unlockedEngine ?? new L.AudioEngine();
  engine.unlock();
  const ctx = await engine.ensureRunning();
  const duration = (await ctx.decodeAudioData(bytes.slice().buffer)).duration;
  const amps = [];
  const t0 = performance.now();
  await engine.playBytes(bytes, { onAmplitude: (v) => amps.push(v) });
  return { state: ctx.state, ms: performance.now() - t0, duration, ...summary(amps) };
`;

/** a[0]: MP3 in base64, a[1]: "context" or "element". Aborts once two amplitudes have come. */
export const ABORT_DURING_PLAYBACK = `${PRELUDE}
  const bytes = bytesOf(a[0]);
  const base = new L.AudioEngine().platform;
  const engine = new L.AudioEngine(a[1] === "element" ? { ...base, supportsWebAudio: false } : base);
  engine.unlock();
  const urls = [];
  const made = URL.createObjectURL;
  URL.createObjectURL = (blob) => { urls.push(blob.type); return made.call(URL, blob); };
  const amps = [];
  const controller = new AbortController();
  const playing = engine.playBytes(bytes, { signal: controller.signal, onAmplitude: (v) => amps.push(v) });
  while (amps.length < 2) await sleep(10);
  const t0 = performance.now();
  controller.abort();
  await playing;
  URL.createObjectURL = made;
  return { afterAbortMs: performance.now() - t0, blobs: urls, ...summary(amps) };
`;

/** a[0]: MP3 in base64. A context that never resumes sends the bytes to an element. */
export const SUSPENDED_CONTEXT = `${PRELUDE}
  const bytes = bytesOf(a[0]);
  const engine = new L.AudioEngine();
  const ctx = engine.createContext();
  await ctx.suspend();
  ctx.resume = () => new Promise(() => {});
  const urls = [];
  const made = URL.createObjectURL;
  let madeAt = 0;
  URL.createObjectURL = (blob) => { urls.push(blob.type); madeAt = performance.now(); return made.call(URL, blob); };
  const controller = new AbortController();
  const t0 = performance.now();
  const playing = engine.playBytes(bytes, { signal: controller.signal });
  while (urls.length === 0 && performance.now() - t0 < 3000) await sleep(20);
  controller.abort();
  await playing;
  URL.createObjectURL = made;
  return { blobs: urls, waitedMs: madeAt - t0 };
`;

/** a[0]: MP3 in base64. Volumes outside 0..1 are clamped, and followed while playing. */
export const VOLUME_CLAMP = `${PRELUDE}
  const bytes = bytesOf(a[0]);
  const engine = new L.AudioEngine();
  engine.unlock();
  const ctx = await engine.ensureRunning();
  const gains = [];
  const createGain = ctx.createGain.bind(ctx);
  ctx.createGain = () => { const g = createGain(); gains.push(g); return g; };
  const volumeRef = { current: 1.7 };
  const controller = new AbortController();
  const playing = engine.playBytes(bytes, { signal: controller.signal, volumeRef });
  while (gains.length === 0) await sleep(10);
  const first = gains[0].gain.value;
  volumeRef.current = -0.2;
  const t0 = performance.now();
  while (gains[0].gain.value === first && performance.now() - t0 < 5000) await sleep(10);
  const later = gains[0].gain.value;
  controller.abort();
  await playing;
  return { first, later };
`;

/** a[0]: a 2.5 s stereo WAV in base64. Resampling, the body forms and the upload. */
export const UPLOAD_FORMS = `${PRELUDE}
  const wav = new Blob([bytesOf(a[0])], { type: "audio/wav" });
  const engine = new L.AudioEngine();
  const ctx = engine.createContext();
  const samples = await L.resampleTo16k(wav, ctx);
  const forms = {};
  for (const mime of ["audio/ogg;codecs=opus", "AUDIO/WEBM", "audio/mp4", ""]) {
    const init = await L.buildTranscriptionBody(wav, mime, ctx);
    const body = init.body;
    forms[mime] = {
      type: new Headers(init.headers).get("content-type"),
      asRecorded: body === wav,
      bytes: body instanceof Blob ? body.size : body.byteLength,
    };
  }
  const init = await L.buildTranscriptionBody(wav, "audio/mp4", ctx);
  const response = await L.transcribeRecording(init);
  return { samples: samples.length, rate: ctx.sampleRate, forms, status: response.status, reply: await response.json() };
`;

/** A sample recorder's WAV to the raw-samples body: at 16 kHz the very samples, at 48 kHz a third as many. */
export const WAV_TO_SAMPLES = `${PRELUDE}
  const ctx = new L.AudioEngine().createContext();
  const tone = (rate, seconds) =>
    Float32Array.from({ length: Math.round(rate * seconds) }, (_, i) => 0.5 * Math.sin((2 * Math.PI * 440 * i) / rate));
  const at16k = tone(16000, 0.5);
  const init = await L.buildTranscriptionBody(L.encodeWav([at16k.subarray(0, 3000), at16k.subarray(3000)], 16000), "audio/wav", ctx);
  const sent = new Float32Array(init.body);
  const from48k = await L.resampleTo16k(L.encodeWav([tone(48000, 1.25)], 48000), ctx);
  return {
    type: new Headers(init.headers).get("content-type"),
    exact: sent.length === at16k.length && sent.every((v, i) => v === at16k[i]),
    from48k: from48k.length,
  };
`;

/**
 * The microphone through detection to the upload: a[0] is how long to wait
 * for the transcript; with a[1] true, the sample recorder's worklet is loaded
 * first. The recording's own length comes from its decoding; \`worklets\`
 * counts the worklet nodes made.
 */
export const MICROPHONE_TO_UPLOAD = `${PRELUDE}
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 16000 },
  });
  const engine = new L.AudioEngine();
  engine.unlock();
  const ctx = engine.createContext();
  await ctx.resume();
  let worklets = 0;
  const WorkletNode = window.AudioWorkletNode;
  // Without worklets the tap stays on its ScriptProcessor; with them, its module is loaded first.
  if (a[1]) await L.prepareRecording(ctx);
  window.AudioWorkletNode = a[1] && WorkletNode ? class extends WorkletNode { constructor(...x) { super(...x); worklets++; } } : undefined;
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  // The loop's way: one source for the detector and the recordings.
  L.attachMicrophone(stream, ctx).source.connect(analyser);
  const state = {
    voiceState: "listening", paused: false, muted: false, microphone: stream, analyser, audioContext: ctx,
    noiseFloor: 0.01, liveAmplitude: { current: 0 }, playbackVolume: { current: 1 }, detectionTimer: null,
    silenceTimer: null, detectionRecorder: null, pushToTalkHeld: false, pushToTalkRecorder: null, queuedUtterance: null,
  };
  const asked = [], errors = [], stops = [];
  let recordedSeconds = null, mimeType = null, speechAt = null;
  const detector = L.createVoiceDetector(state, {
    setVoiceState: (v) => { state.voiceState = v; },
    askAssistant: async (text) => { asked.push(text); },
    stopSpeech: () => { stops.push(performance.now()); speechAt = speechAt ?? performance.now(); },
    track: () => {},
    createRecorder: (s, c) => { const r = L.createRecorder(s, c); mimeType = r.mimeType; return r; },
    // Encoded recordings are decoded at the context's rate; raw-samples bodies are at 16 kHz.
    onSamples: (samples) => { recordedSeconds = samples.length / (/opus|webm|ogg/i.test(mimeType) ? ctx.sampleRate : 16000); },
    showError: (m) => { if (m) errors.push(m); },
    setTranscript: () => {},
    setPushToTalkPill: () => {},
    transcribeFailed: (s) => "failed " + s,
    transcriptionUnreachable: () => "unreachable",
  });
  detector.start();
  const t0 = performance.now();
  window.__listeningStarted = t0;
  while (asked.length === 0 && errors.length === 0 && performance.now() - t0 < a[0]) await sleep(50);
  while (recordedSeconds === null && performance.now() - t0 < a[0] + 3000) await sleep(50);
  detector.halt();
  L.detachMicrophone(stream);
  stream.getTracks().forEach((t) => t.stop());
  window.AudioWorkletNode = WorkletNode;
  window.__micResult = { asked, errors, stops: stops.length, mimeType, recordedSeconds, worklets, floor: state.noiseFloor, rate: ctx.sampleRate };
  return window.__micResult;
`;

/**
 * A button over the whole page whose click unlocks an engine, as the Talk screen's first tap does; the
 * engine is the listening bundle's, or the talk bundle's where that is the one loaded. It stays until
 * the engine's audio runs: a click that reached the page without counting as the user's activation (seen
 * under heavy load) starts nothing, and the next click asks again.
 */
export const UNLOCK_BUTTON = `
  const button = document.createElement("button");
  button.style.cssText = "position:fixed;inset:0;z-index:99999;opacity:0.5";
  button.onclick = () => {
    const first = !window.__unlockedEngine;
    if (first) window.__unlockedEngine = new (window.listening ?? window.talk).AudioEngine();
    window.__unlockedEngine.unlock();
    const ctx = window.__unlockedEngine.getContext();
    if (!first && ctx && ctx.state === "suspended") ctx.resume().catch(() => {});
    if (!ctx || ctx.state === "running") button.remove();
    else ctx.addEventListener("statechange", () => ctx.state === "running" && button.remove());
  };
  document.body.append(button);
`;

/**
 * Unlocks the page's audio with clicks on the program's window, as a user taps until it plays: resolves
 * once `window.__unlockedEngine`'s context runs (or the platform has none).
 */
export async function unlockAudio(app, click, tries = 5) {
  await app.exec(UNLOCK_BUTTON);
  for (let i = 0; i < tries; i++) {
    click();
    const started = await app.run(`
      const end = performance.now() + 3000;
      for (;;) {
        const engine = window.__unlockedEngine, ctx = engine && engine.getContext();
        if (engine && (!ctx || ctx.state === "running")) return true;
        if (performance.now() > end) return false;
        await new Promise((r) => setTimeout(r, 50));
      }`);
    if (started.ok) {
      if (i > 0) console.log(`# the page's audio started after ${i + 1} clicks`);
      return;
    }
  }
  throw new Error(`the page's audio did not start after ${tries} clicks`);
}
