// Spoken turns as one script, for the voice benchmark in the program's own
// web view (bench/voice-turn).
export { deriveSealingKey } from "../src/lib/storage/sealed-text.ts";
export { storeTokens } from "../src/lib/token-store.ts";
export { createVoiceTurns } from "./voice-turn.ts";
