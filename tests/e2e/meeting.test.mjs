import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startOrva } from "./harness.mjs";

// No sound server runs in this session: the capture layer finds no input device.
let app;
before(async () => {
  app = await startOrva({ env: { GOOGLE_STT_KEY: "", PULSE_SERVER: "unix:/nonexistent" } });
});
after(async () => {
  await app?.close();
});

test("meeting commands from the page: key precedence, no device, state errors", async () => {
  assert.deepEqual(await app.invoke("start_meeting_capture", {}), {
    err: "invalid args `googleSttKey` for command `start_meeting_capture`: command start_meeting_capture missing required key googleSttKey",
  });
  assert.deepEqual(await app.invoke("start_meeting_capture", { googleSttKey: "" }), {
    err: "Google STT key not configured",
  });
  assert.deepEqual(await app.invoke("start_meeting_capture", { googleSttKey: "test-key" }), {
    err: "No default input device",
  });
  assert.deepEqual(await app.invoke("get_capture_status"), { ok: "idle" });
  assert.deepEqual(await app.invoke("pause_meeting_capture"), { err: "Not currently capturing" });
  assert.deepEqual(await app.invoke("resume_meeting_capture"), { err: "Not currently paused" });
  assert.deepEqual(await app.invoke("stop_meeting_capture"), { ok: null });
});
