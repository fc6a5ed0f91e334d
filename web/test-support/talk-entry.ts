// The talk turn's modules as one script, for tests that run them in a real
// browser (tests/e2e/browser/talk-stream.test.mjs).
export { createAskAssistant } from "../src/features/talk/ask-assistant.ts";
export { createTalkLoopState } from "../src/features/talk/talk-loop.ts";
export {
  createReplyText,
  networkServices,
  pageServices,
  shellServices,
  speechQueuesFor,
} from "../src/features/talk/turn-services.ts";
export { apiFetch } from "../src/lib/api-client.ts";
export { AudioEngine } from "../src/lib/audio/audio-engine.ts";
export { readReplyStream } from "../src/lib/talk/reply-stream.ts";
