// The listening modules as one script, for tests that run them in a real
// browser or in the program's own web view (tests/e2e/support/listening-bundle.mjs).
export { AudioEngine } from "../src/lib/audio/audio-engine.ts";
export {
  PRE_ROLL_MS,
  attachMicrophone,
  createRecorder,
  detachMicrophone,
  preferredRecordingMime,
  prepareRecording,
} from "../src/lib/audio/recorder.ts";
export { computeRms, createVoiceDetector } from "../src/lib/audio/voice-detector.ts";
export { encodeWav } from "../src/lib/audio/wav.ts";
export {
  buildTranscriptionBody,
  estimateVoiceEmotion,
  resampleTo16k,
  transcribeRecording,
} from "../src/lib/talk/transcription.ts";
