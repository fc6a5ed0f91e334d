// The real program (test build) on a private PulseAudio daemon, with a page bundle loaded and
// signed in to the main service's stand-in: what the spoken checks and the voice benchmarks share.
import { startOrva } from "../harness.mjs";
import { pageBundle } from "./listening-bundle.mjs";
import { startSoundServer } from "./sound-server.mjs";

/**
 * The sound server, the program on it, the bundle of `entry` (a file in
 * web/test-support/) loaded as `window[name]`, and a session with the stand-in.
 * Returns { sound, app, tokens, close }.
 */
export async function startSpokenProgram(standIn, entry, name) {
  const sound = await startSoundServer();
  let app;
  try {
    app = await startOrva({
      env: { PULSE_SERVER: sound.env.PULSE_SERVER, PULSE_CLIENTCONFIG: sound.env.PULSE_CLIENTCONFIG, SHELL_CONSOLE_TO_STDOUT: "1" },
    });
    await app.exec((await pageBundle(standIn.main.url, entry, name)) + `\nwindow.${name} = ${name};`);
    const tokens = standIn.main.issueTokens();
    await app.exec(`localStorage.setItem("orva_token", arguments[0]);`, tokens.access_token);
    return {
      sound,
      app,
      tokens,
      async closeProgram() {
        await app?.close();
        app = null;
      },
      async close() {
        await app?.close();
        await sound.stop();
      },
    };
  } catch (error) {
    await app?.close();
    await sound.stop();
    throw error;
  }
}
