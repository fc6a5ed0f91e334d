// A private PulseAudio daemon with a virtual microphone: whatever is played
// into the "mic_feed" sink is what the default source "mic" hears; the
// default sink "speakers" is the desktop's output, heard through its monitor.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startSoundServer() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orva-pulse-"));
  const runtime = path.join(dir, "runtime");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  mkdirSync(path.join(dir, "home"));
  writeFileSync(path.join(dir, "client.conf"), "autospawn = no\nauto-connect-display = no\n");
  const env = {
    HOME: path.join(dir, "home"),
    XDG_RUNTIME_DIR: runtime,
    PULSE_CLIENTCONFIG: path.join(dir, "client.conf"),
    PULSE_SERVER: `unix:${path.join(runtime, "pulse/native")}`,
  };
  const daemonEnv = { ...process.env, ...env };
  delete daemonEnv.PULSE_SERVER;
  delete daemonEnv.DBUS_SESSION_BUS_ADDRESS; // parallel daemons would fight over the bus name
  delete daemonEnv.DISPLAY;
  // It also ends by itself 20 s after its last client, so a crashed test leaves nothing for long.
  const daemon = spawn(
    "pulseaudio",
    ["-n", "--daemonize=no", "--exit-idle-time=20", "--log-target=stderr", "--log-level=error", "--disable-shm=yes",
      "-L", "module-native-protocol-unix auth-anonymous=1",
      "-L", "module-null-sink sink_name=speakers rate=48000",
      "-L", "module-null-sink sink_name=mic_feed rate=48000",
      "-L", "module-remap-source source_name=mic master=mic_feed.monitor"],
    { env: daemonEnv, stdio: ["ignore", "ignore", "pipe"] },
  );
  const pactl = (...args) => execFileSync("pactl", args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  for (let i = 0; ; i++) {
    try {
      pactl("info");
      break;
    } catch {
      if (i > 100) throw new Error("the sound server did not start");
      await sleep(100);
    }
  }
  pactl("set-default-sink", "speakers");
  pactl("set-default-source", "mic");
  const players = [];
  return {
    env,
    /** Plays a file into a sink ("mic_feed" is the microphone, "speakers" the desktop's output). */
    play(file, sink) {
      const p = spawn("paplay", [`--device=${sink}`, file], { env: { ...process.env, ...env }, stdio: "ignore" });
      players.push(p);
      return new Promise((resolve) => p.on("exit", resolve));
    },
    /** Plays a file into the virtual microphone; resolves when it has been played. */
    speak(file) {
      return this.play(file, "mic_feed");
    },
    /**
     * Records what reaches a sink, through its monitor: how many samples held sound (above `threshold` of
     * 32767), the loudest, and when the first of them arrived (epoch ms, as performance.timeOrigin +
     * performance.now() gives it). Resolves once the recording runs: a sink's monitor sends silence while
     * nothing plays, so its first data means nothing played later can be missed. `stop()` ends the recording
     * and resolves once it has.
     */
    async hear(sink = "speakers", { threshold = 1000, rate = 48000 } = {}) {
      const p = spawn("parec", [`--device=${sink}.monitor`, "--format=s16le", `--rate=${rate}`, "--channels=1", "--raw",
        "--latency-msec=10"], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "ignore"] });
      players.push(p);
      const heard = { samples: 0, loud: 0, peak: 0, firstLoudAt: null };
      let odd = null;
      p.stdout.on("data", (d) => {
        const at = performance.timeOrigin + performance.now();
        const bytes = odd ? Buffer.concat([odd, d]) : d;
        const n = bytes.length >> 1;
        odd = bytes.length & 1 ? bytes.subarray(bytes.length - 1) : null;
        for (let i = 0; i < n; i++) {
          const v = Math.abs(bytes.readInt16LE(i * 2));
          if (v <= threshold) continue;
          heard.loud++;
          heard.peak = Math.max(heard.peak, v);
          // The read ends at `at`: this sample came that many samples earlier.
          if (heard.firstLoudAt === null) heard.firstLoudAt = at - ((n - i) / rate) * 1000;
        }
        heard.samples += n;
      });
      const exited = new Promise((resolve) => p.on("exit", resolve));
      await new Promise((resolve, reject) => {
        p.stdout.once("data", resolve);
        p.once("exit", (code, signal) => reject(new Error(`parec on ${sink}.monitor ended (${code ?? signal}) before it recorded`)));
      });
      return {
        heard,
        /** Seconds of sound heard so far. */
        soundSeconds: () => heard.loud / rate,
        async stop() {
          if (p.exitCode === null && p.signalCode === null) p.kill();
          await exited;
          return heard;
        },
      };
    },
    /** How many capture streams read from the daemon's sources now. */
    recordingStreams() {
      return pactl("list", "short", "source-outputs").toString().split("\n").filter(Boolean).length;
    },
    async stop() {
      for (const p of players) if (p.exitCode === null) p.kill();
      daemon.kill();
      await new Promise((r) => (daemon.exitCode !== null ? r() : daemon.on("exit", r)));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
