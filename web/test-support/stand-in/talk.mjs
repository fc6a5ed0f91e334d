// The talk area: the talk stream, speech, transcription, shapes, the
// speech-service key and meeting notes.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { queryOf, unauthorizedAnswer } from "./core.mjs";
import { recogniseUpload } from "./speech-match.mjs";

/**
 * The form of a transcription upload: an encoded recording (WebM or Ogg, by
 * its magic) under its own type, or raw 16 kHz mono 32-bit float samples.
 */
export function describeUpload(req) {
  const type = req.headers["content-type"] ?? "";
  const bytes = req.bytes;
  if (/opus|webm|ogg/i.test(type)) {
    const webm = bytes.length >= 4 && bytes.readUInt32BE(0) === 0x1a45dfa3;
    const ogg = bytes.subarray(0, 4).toString("latin1") === "OggS";
    if (!webm && !ogg) return { ok: false, error: "not a WebM or Ogg recording" };
    return { ok: true, form: "encoded", container: webm ? "webm" : "ogg", type, bytes: bytes.length };
  }
  if (type !== "application/octet-stream") return { ok: false, error: `unexpected type ${type}` };
  if (bytes.length === 0 || bytes.length % 4 !== 0) return { ok: false, error: "not whole float samples" };
  let peak = 0;
  for (let i = 0; i < bytes.length; i += 4) {
    const v = bytes.readFloatLE(i);
    if (!Number.isFinite(v) || Math.abs(v) > 1.5) return { ok: false, error: "samples out of range" };
    peak = Math.max(peak, Math.abs(v));
  }
  return { ok: true, form: "samples", samples: bytes.length / 4, seconds: bytes.length / 4 / 16000, peak };
}

/** One "data: " line per event (objects as JSON; strings are lines as they stand), each ended by a line break. */
export function talkStreamBytes(lines) {
  const text = lines.map((l) => (typeof l === "string" ? l : `data: ${JSON.stringify(l)}`)).join("\n");
  return Buffer.from(`${text}\n`, "utf8");
}

/**
 * The bytes cut into network writes: "whole" (one write), "lines" (one per
 * line), "byte" (one byte each), a number (writes of that many bytes) or a
 * list of byte offsets to cut at (mid-character, mid-line: any offset).
 */
export function cutBytes(bytes, cut = "lines") {
  let offsets;
  if (cut === "whole") offsets = [];
  else if (cut === "byte") offsets = Array.from({ length: bytes.length - 1 }, (_, i) => i + 1);
  else if (typeof cut === "number")
    offsets = Array.from({ length: Math.ceil(bytes.length / cut) - 1 }, (_, i) => (i + 1) * cut);
  else if (Array.isArray(cut)) offsets = [...cut].sort((a, b) => a - b);
  else offsets = [...bytes.entries()].filter(([, b]) => b === 0x0a).map(([i]) => i + 1);
  const pieces = [];
  let from = 0;
  for (const at of [...offsets, bytes.length]) {
    if (at > from && at <= bytes.length) pieces.push(bytes.subarray(from, at));
    from = Math.max(from, at);
  }
  return pieces;
}

/** A streamed talk answer: the lines, cut as asked, written with a pause between writes. */
export function talkStreamAnswer(lines, cut = "lines", chunkDelayMs = 2) {
  return {
    status: 200,
    headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" },
    stream: cutBytes(talkStreamBytes(lines), cut),
    chunkDelayMs,
  };
}

const run = promisify(execFile);

/** Speech for a text as MP3 bytes, made with espeak-ng and lame. */
export async function speakToMp3(text) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "orva-tts-"));
  try {
    await run("espeak-ng", ["-w", path.join(dir, "s.wav"), text]);
    await run("lame", ["--quiet", path.join(dir, "s.wav"), path.join(dir, "s.mp3")]);
    return await readFile(path.join(dir, "s.mp3"));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** A small cloud for any shape word the service is asked to generate: a ring of 24 points. */
function generatedCloud() {
  const positions = [];
  for (let i = 0; i < 24; i++) {
    const a = (i / 24) * Math.PI * 2;
    positions.push(Math.cos(a), Math.sin(a), 0);
  }
  return positions;
}

const DEFAULT_TALK_LINES = Object.freeze([{ text: "Hello there. " }, { text: "How can I help?" }, "data: [DONE]"]);

// What a test may change; each test starts from these again.
function restoreTalkState(main) {
  /** What the transcription endpoints answer for a well-formed body. */
  main.transcript = "hello there";
  /** What "/talk" and "/talk-free" stream, and how the bytes are cut. */
  main.talk = { lines: DEFAULT_TALK_LINES, cut: "lines" };
  /** MP3 bytes the speech endpoints answer; null speaks each text with espeak-ng (kept per text). */
  main.speechAudio = null;
  /** What GET /stt-key answers a signed-in request. */
  main.sttKey = "stand-in-stt-key";
  /** The length a raw-samples body must have, {min, max} in seconds, or null for any. */
  main.uploadSeconds = null;
  /**
   * Sentences ({text, samples: 16 kHz Float32Array}) a raw-samples upload is recognised against;
   * when set, the answer is the sentence that scores above 0.8 while every other stays below 0.5,
   * and an upload that matches none is refused. Empty: every upload gets `transcript`.
   */
  main.sentences = [];
  /** Status codes the next transcriptions answer with instead, one each (e.g. [500]). */
  main.transcribeFailures = [];
  /** The same for the next talk requests. */
  main.talkFailures = [];
}

/** The service's combined notes: a bullet per line, then the raw transcript after its separator. */
export function meetingNotesOf(transcript) {
  const lines = transcript.trim().split("\n");
  return `## Notes\n\n${lines.map((l) => `- ${l.trim()}`).join("\n")}\n\n---TRANSCRIPT---\n\n${transcript.trim()}`;
}

export function installTalk(main) {
  /** The shape catalogue, and the clouds its entries name ({word: positions}). */
  main.shapeCatalog = [{ name: "butterfly" }];
  main.shapeClouds = { butterfly: [0, 0, 0, 1, 1, 0, -1, 1, 0] };
  main.spoken = new Map();
  restoreTalkState(main);
  main.onReset(restoreTalkState);

  main.route("GET", "/shapes/catalog", (req) => {
    if (!main.sessionOf(req)) return unauthorizedAnswer();
    const name = queryOf(req).get("name");
    if (name === null) return { status: 200, body: { shapes: main.shapeCatalog } };
    const positions = main.shapeClouds[name];
    return positions ? { status: 200, body: { positions } } : { status: 404, body: { error: "unknown shape" } };
  });
  main.route("GET", "/shapes/generate", (req) => {
    const name = queryOf(req).get("name");
    if (!name) return { status: 400, body: { error: "name required" } };
    return { status: 200, body: { positions: main.shapeClouds[name] ?? generatedCloud() } };
  });

  const transcribe = (req) => {
    const upload = describeUpload(req);
    req.upload = upload;
    if (!upload.ok) return { status: 400, body: { error: upload.error } };
    const range = main.uploadSeconds;
    if (range && upload.form === "samples" && !(upload.seconds >= range.min && upload.seconds <= range.max)) {
      return { status: 400, body: { error: `${upload.seconds} s of samples, not ${range.min} to ${range.max}` } };
    }
    if (main.sentences.length > 0 && upload.form === "samples") {
      const samples = new Float32Array(
        req.bytes.buffer.slice(req.bytes.byteOffset, req.bytes.byteOffset + req.bytes.length),
      );
      upload.scores = recogniseUpload(samples, main.sentences);
    }
    const failure = main.transcribeFailures.shift();
    if (failure) return { status: failure, body: { error: "stand-in failure" } };
    if (upload.scores) {
      const heard = upload.scores.filter((s) => s.score > 0.8);
      const others = upload.scores.filter((s) => s.score >= 0.5);
      if (heard.length !== 1 || others.length !== 1) return { status: 422, body: { error: "not one known sentence" } };
      return { status: 200, body: { text: heard[0].text } };
    }
    return { status: 200, body: { text: main.transcript } };
  };
  main.route("POST", "/transcribe", (req) => (main.sessionOf(req) ? transcribe(req) : unauthorizedAnswer()));
  main.route("POST", "/transcribe-free", transcribe);

  // The talk stream: the request must carry its messages.
  const talk = (req) => {
    if (!Array.isArray(req.json?.messages)) return { status: 400, body: { error: "messages required" } };
    const failure = main.talkFailures.shift();
    if (failure) return { status: failure, body: { error: "stand-in failure" } };
    return talkStreamAnswer(main.talk.lines, main.talk.cut, main.talk.chunkDelayMs);
  };
  main.route("POST", "/talk", (req) => (main.sessionOf(req) ? talk(req) : unauthorizedAnswer()));
  main.route("POST", "/talk-free", talk);

  // Speech: the answer is MP3 bytes.
  const speak = async (req) => {
    const text = req.json?.text;
    if (typeof text !== "string" || text.trim() === "") return { status: 400, body: { error: "text required" } };
    let audio = main.speechAudio;
    if (!audio) {
      audio = main.spoken.get(text) ?? (await speakToMp3(text));
      main.spoken.set(text, audio);
    }
    return { status: 200, body: audio, headers: { "Content-Type": "audio/mpeg" } };
  };
  main.route("POST", "/tts", (req) => (main.sessionOf(req) ? speak(req) : unauthorizedAnswer()));
  main.route("POST", "/tts-free", speak);

  // The speech-service key, and the notes the service writes from a meeting's transcript.
  main.route("GET", "/stt-key", (req) =>
    main.sessionOf(req) ? { status: 200, body: { key: main.sttKey } } : unauthorizedAnswer(),
  );
  main.route("POST", "/meeting-notes", (req) => {
    if (!main.sessionOf(req)) return unauthorizedAnswer();
    const transcript = req.json?.transcript;
    if (typeof transcript !== "string") return { status: 400, body: { error: "transcript required" } };
    return { status: 200, body: { combined: meetingNotesOf(transcript), title: "Meeting notes" } };
  });
}
