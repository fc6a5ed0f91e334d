// The real program (test build) on a private PulseAudio daemon, with a page bundle loaded and
// signed in to the main service's stand-in: what the spoken checks and the voice benchmarks share.
import { startOrva } from "../harness.mjs";
import { clickMainWindow } from "./desktop.mjs";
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
    // The page lists capture devices once WebKit's device monitor has found the sound server's; a
    // microphone asked for before that is refused as over-constrained.
    await app.waitFor(
      `const devices = await navigator.mediaDevices.enumerateDevices();
       return devices.some((d) => d.kind === "audioinput");`,
      20000,
    );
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

/**
 * Starts the page's loop the way a user's first tap does (the click unlocks the page's audio):
 * a button over the whole page, in a modal dialog of its own so that it lies above the dialogs
 * the page opens itself (the onboarding), runs `action` (a page statement); done once `started`
 * (a page expression) holds. A click that met a dialog the page opened meanwhile is given again.
 */
export async function clickToStart(app, action, started) {
  await app.run(`
    const layer = document.createElement("dialog");
    layer.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;max-width:none;max-height:none;margin:0;padding:0;border:0";
    const button = document.createElement("button");
    button.style.cssText = "width:100%;height:100%;opacity:0.5";
    button.onclick = () => { layer.close(); layer.remove(); ${action}; };
    layer.append(button);
    document.body.append(layer);
    window.__clickLayer = layer;`);
  for (let tries = 0; ; tries++) {
    await app.run(`const layer = window.__clickLayer; if (layer.open) layer.close(); if (layer.isConnected) layer.showModal();`);
    clickMainWindow();
    try {
      await app.waitFor(`return ${started};`, 3000);
      return;
    } catch (error) {
      if (tries === 4) throw error;
    }
  }
}
