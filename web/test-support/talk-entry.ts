// The talk turn's modules as one script, for tests that run them in a real
// browser (tests/e2e/browser/talk-stream.test.mjs) or in the program's own
// web view (tests/e2e/talk-turn.test.mjs, bench/turn).
export { apiFetch } from "../src/lib/api-client.ts";
export { AudioEngine } from "../src/lib/audio/audio-engine.ts";
export { addConversation, listConversations } from "../src/lib/storage/local-store.ts";
export { deriveSealingKey } from "../src/lib/storage/sealed-text.ts";
export { readReplyStream } from "../src/lib/talk/reply-stream.ts";
export { storeTokens } from "../src/lib/token-store.ts";
export { createTypedTurns } from "./typed-turn.ts";
