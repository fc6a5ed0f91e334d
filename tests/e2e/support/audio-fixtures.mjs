// Sound files made at test time: a spoken sentence (espeak-ng) with silence
// around it, the same as MP3 (lame), a 2.0 s MP3 tone and a 2.5 s stereo tone.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export const SENTENCE = "Hello there. This is a short test of listening.";

/**
 * A recording's voice alone, for comparing with an upload: `file` cut where its voice starts and
 * ends, written as `voice` (48 kHz, 16 bits) and returned as 16 kHz floats.
 */
export function voiceOf(file, voice) {
  execFileSync("sox", [file, "-r", "48000", "-c", "1", "-b", "16", voice,
    "silence", "1", "0.002", "1%", "reverse", "silence", "1", "0.002", "1%", "reverse"]);
  const raw = execFileSync("sox", [voice, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t", "raw", "-"],
    { maxBuffer: 64 << 20 });
  return new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.length));
}

export function makeAudioFixtures() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-audio-"));
  const at = (name) => path.join(dir, name);
  const run = (cmd, args) => execFileSync(cmd, args, { stdio: ["ignore", "ignore", "pipe"] });
  run("espeak-ng", ["-w", at("said.wav"), SENTENCE]);
  // Leading silence for the detector's calibration, trailing silence to end the utterance.
  run("sox", [at("said.wav"), "-r", "48000", "-c", "1", "-b", "16", at("speech.wav"), "pad", "1.5", "4"]);
  run("lame", ["--quiet", at("said.wav"), at("speech.mp3")]);
  run("sox", ["-n", "-r", "22050", "-c", "1", "-b", "16", at("tone2s.wav"), "synth", "2.0", "sine", "330", "gain", "-6"]);
  run("lame", ["--quiet", at("tone2s.wav"), at("tone2s.mp3")]);
  run("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", at("stereo.wav"), "synth", "2.5", "sine", "440", "gain", "-6"]);
  // The voice alone (16 kHz), without the silence espeak-ng writes around it: what a detector hears as speech.
  const voice = voiceOf(at("said.wav"), at("said-voice.wav"));
  return { dir, at, voice, voiceSeconds: voice.length / 16000, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// A meeting's two sides as 60 s tones: "low.wav" (440 Hz) for the microphone and "high.wav" (1000 Hz) for
// the desktop's output, which the speech stand-in names by their pitch.
export function makeMeetingTones() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-tones-"));
  const at = (name) => path.join(dir, name);
  for (const [name, hz] of [["low", 440], ["high", 1000]]) {
    execFileSync("sox", ["-n", "-r", "48000", "-c", "2", "-b", "16", at(`${name}.wav`), "synth", "60", "sine",
      String(hz), "gain", "-6"]);
  }
  return { at, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
