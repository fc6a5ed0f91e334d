// The talk request's network modules as one script, for tests that run them
// in a real browser (tests/e2e/browser/talk-stream.test.mjs).
export { apiFetch } from "../src/lib/api-client.ts";
export { readReplyStream } from "../src/lib/talk/reply-stream.ts";
