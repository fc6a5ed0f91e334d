// The Debian package as a user gets it: its files and fields, then the program unpacked into a fresh
// root and started from there on the display, as a desktop finds and runs it.
// The package is $ORVA_DEB, else the one scripts/package.sh left in build/packages.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createWriteStream, existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync } from "node:zlib";
import { childrenOf, freshHome, sleep, stopChild, waitGone } from "../e2e/harness.mjs";
import { pngHeader } from "./png.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function findDeb() {
  if (process.env.ORVA_DEB) return process.env.ORVA_DEB;
  const dir = path.join(repo, "build/packages");
  const debs = existsSync(dir) ? readdirSync(dir).filter((f) => /^orva_.*\.deb$/.test(f)) : [];
  assert.ok(debs.length > 0, `no package in ${dir}: make one with bash scripts/package.sh`);
  return path.join(dir, debs.sort((a, b) => statSync(path.join(dir, b)).mtimeMs - statSync(path.join(dir, a)).mtimeMs)[0]);
}

const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: "utf8", ...opts });
const tryRun = (cmd, args, opts) => {
  try {
    return run(cmd, args, { stdio: ["ignore", "pipe", "ignore"], ...opts });
  } catch {
    return "";
  }
};
// A desktop entry's [Desktop Entry] keys.
const entryKeys = (text) => Object.fromEntries([...text.matchAll(/^([A-Za-z]+)=(.*)$/gm)].map((m) => [m[1], m[2]]));

let deb, scratch, root, control;
before(() => {
  deb = findDeb();
  scratch = mkdtempSync(path.join(os.tmpdir(), "orva-deb-"));
  root = path.join(scratch, "root");
  control = path.join(scratch, "control");
  run("dpkg-deb", ["-x", deb, root]);
  run("dpkg-deb", ["-e", deb, control]);
});
after(() => rmSync(scratch, { recursive: true, force: true }));

test("the package holds the program, its entry, icons, manual and licence, each file as its checksums say", () => {
  const field = (name) => run("dpkg-deb", ["-f", deb, name]).trim();
  assert.equal(field("Package"), "orva");
  assert.equal(field("Architecture"), "amd64");
  assert.equal(path.basename(deb), `orva_${field("Version")}_amd64.deb`);
  const changelog = readFileSync(path.join(repo, "packaging/linux/changelog"), "utf8");
  assert.ok(changelog.startsWith(`orva (${field("Version")})`), "the version is the changelog's");

  // Every file listed, none more, none changed.
  const sums = readFileSync(path.join(control, "md5sums"), "utf8").trim().split("\n").map((l) => l.split(/\s+/)[1]);
  assert.deepEqual(sums.sort(), [
    "usr/bin/orva",
    "usr/share/applications/orva.desktop",
    "usr/share/doc/orva/changelog.gz",
    "usr/share/doc/orva/copyright",
    "usr/share/doc/orva/third-party-licences.gz",
    "usr/share/icons/hicolor/128x128/apps/orva.png",
    "usr/share/icons/hicolor/128x128@2/apps/orva.png",
    "usr/share/icons/hicolor/32x32/apps/orva.png",
    "usr/share/man/man1/orva.1.gz",
  ]);
  run("md5sum", ["--check", "--quiet", path.join(control, "md5sums")], { cwd: root });
  const files = readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((f) => !f.isDirectory())
    .map((f) => path.relative(root, path.join(f.parentPath ?? f.path, f.name)));
  assert.deepEqual(files.sort(), sums, "the package holds the files its checksums list");

  const program = path.join(root, "usr/bin/orva");
  assert.equal(statSync(program).mode & 0o777, 0o755);
  assert.match(run("file", ["-b", program]), /ELF 64-bit .*x86-64.*, stripped/);

  const entry = entryKeys(readFileSync(path.join(root, "usr/share/applications/orva.desktop"), "utf8"));
  assert.equal(entry.Exec, "orva %u");
  assert.equal(entry.MimeType, "x-scheme-handler/orva;");
  assert.equal(entry.Icon, "orva");
  run("desktop-file-validate", [path.join(root, "usr/share/applications/orva.desktop")]);
  assert.match(readFileSync(path.join(root, "usr/share/doc/orva/copyright"), "utf8"), /^Format: .*copyright-format\/1\.0/);
  // Every npm package the page runs on has its licence text there.
  const others = gunzipSync(readFileSync(path.join(root, "usr/share/doc/orva/third-party-licences.gz"))).toString();
  for (const name of ["react", "react-dom", "react-router", "country-state-city"]) {
    const version = JSON.parse(readFileSync(path.join(repo, "web/node_modules", name, "package.json"), "utf8")).version;
    assert.match(others, new RegExp(`^${name} ${version}\\nLicence: \\S+\\n\\n\\S`, "m"), name);
  }

  // The icons are the bundle's own, where the hicolor theme looks for their size and scale.
  const theme = readFileSync("/usr/share/icons/hicolor/index.theme", "utf8");
  for (const [bundle, dir] of [["32x32.png", "32x32"], ["128x128.png", "128x128"], ["128x128@2x.png", "128x128@2"]]) {
    const shipped = readFileSync(path.join(root, "usr/share/icons/hicolor", dir, "apps/orva.png"));
    assert.ok(shipped.equals(readFileSync(path.join(repo, "native/icons", bundle))), `${dir} is ${bundle}`);
    const section = theme.match(new RegExp(`^\\[${dir.replace(/[@]/g, "\\$&")}/apps\\]\\n((?:[A-Za-z]+=.*\\n)+)`, "m"));
    assert.ok(section, `hicolor has ${dir}/apps`);
    const keys = entryKeys(section[1]);
    const pixels = Number(keys.Size) * Number(keys.Scale ?? 1);
    assert.deepEqual([pngHeader(shipped).width, pngHeader(shipped).height], [pixels, pixels], dir);
  }
});

test("its dependencies name the package of every library the program links and the tray library, all installed here", () => {
  const depends = run("dpkg-deb", ["-f", deb, "Depends"]).trim().split(/,\s*/).map((d) => {
    const m = d.match(/^([a-z0-9.+-]+)(?: \((>=|=) ([^)]+)\))?$/);
    assert.ok(m, `a plain dependency: ${d}`);
    return { name: m[1], op: m[2], version: m[3] };
  });
  const names = new Set(depends.map((d) => d.name));
  // The libraries the program names itself (not theirs), found where ldd resolves them; dpkg says whose.
  const program = path.join(root, "usr/bin/orva");
  const needed = [...run("readelf", ["-d", program]).matchAll(/\(NEEDED\)\s+Shared library: \[(.+)\]/g)].map((m) => m[1]);
  const resolved = Object.fromEntries([...run("ldd", [program]).matchAll(/^\s*(\S+) => (\/\S+)/gm)].map((m) => [m[1], m[2]]));
  assert.ok(needed.length > 10, "readelf found the libraries");
  for (const name of needed.filter((n) => !n.startsWith("ld-linux"))) {
    const lib = resolved[name];
    assert.ok(lib, `ldd resolves ${name}`);
    // dpkg knows the libraries by their paths before /usr was merged.
    const real = run("readlink", ["-f", lib]).trim();
    const owner = (tryRun("dpkg", ["-S", real]) || run("dpkg", ["-S", real.replace(/^\/usr\/lib\//, "/lib/")])).split(":")[0];
    assert.ok(names.has(owner), `${lib} comes from ${owner}, which the package depends on`);
  }
  assert.ok(names.has("libayatana-appindicator3-1"), "the tray library, opened at run time");
  assert.ok(names.has("libcurl4"), "libcurl, opened at run time for updates and meeting transcripts");
  for (const d of depends) {
    const installed = run("dpkg-query", ["-W", "-f", "${Version}", d.name]);
    if (d.op) run("dpkg", ["--compare-versions", installed, d.op === ">=" ? "ge" : "eq", d.version]);
  }
});

// Waits for `check` to answer something true, polling; fails with `what` after `ms`.
async function until(what, check, ms = 60000) {
  for (const end = Date.now() + ms; ; await sleep(100)) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

test("unpacked into a fresh root, it starts from there: its window, the page's ready, its own entry for orva links", async (t) => {
  // Undone last first, once the test is over: the program with its web processes, xev, the home.
  const cleanup = [];
  t.after(async () => {
    for (const step of cleanup.reverse()) await step();
  });
  const home = freshHome("deb");
  cleanup.push(() => home.remove());
  const share = path.join(root, "usr/share");
  // What dpkg's desktop trigger does on an install, which unpacking does not run.
  run("update-desktop-database", [path.join(share, "applications")]);
  const env = {
    ...process.env,
    ...home.env,
    PATH: `${path.join(root, "usr/bin")}:${process.env.PATH}`,
    XDG_DATA_DIRS: `${share}:/usr/share`,
  };

  // Bringing the window forward (what "app-ready" does) asks the window manager through the root window.
  const xevLog = path.join(scratch, "xev.txt");
  const xev = spawn("stdbuf", ["-oL", "xev", "-root", "-event", "substructure", "-event", "property"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  cleanup.push(() => stopChild(xev));
  xev.stdout.pipe(createWriteStream(xevLog));
  // xev watches once it reports a change of the root window's own.
  await until("xev to watch", () => {
    run("xprop", ["-root", "-f", "_ORVA_XEV_READY", "8s", "-set", "_ORVA_XEV_READY", "yes"]);
    return existsSync(xevLog) && readFileSync(xevLog, "utf8").includes("_ORVA_XEV_READY");
  }, 10000);

  // On a session bus of its own, so that no other running Orva takes its start over.
  const session = spawn("dbus-run-session", ["--", "orva"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  session.stdout.on("data", (d) => (out += d));
  session.stderr.on("data", (d) => (out += d));
  const program = await until("the program from the root", () => {
    for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
      let exe = "";
      try {
        exe = readlinkSync(`/proc/${pid}/exe`);
      } catch {}
      if (exe === path.join(root, "usr/bin/orva")) return Number(pid);
    }
    if (session.exitCode !== null) throw new Error(`it ended with ${session.exitCode}:\n${out}`);
    return 0;
  }, 30000);
  cleanup.push(async () => {
    // Everything the session started, by id: the bus, the program and the program's web processes.
    const family = (pid) => childrenOf(pid).flatMap((c) => [c, ...family(c.pid)]);
    const started = family(session.pid);
    try {
      process.kill(program, "SIGTERM");
    } catch {}
    await waitGone(started, 10000);
    await stopChild(session);
  });

  const window = await until("its window", () =>
    tryRun("xdotool", ["search", "--onlyvisible", "--pid", String(program), "--name", "^Orva$"]).trim().split("\n")[0],
  );
  const props = run("xprop", ["-id", window, "WM_CLASS", "_NET_WM_ICON"]);
  const entry = entryKeys(readFileSync(path.join(share, "applications/orva.desktop"), "utf8"));
  assert.match(props, new RegExp(`WM_CLASS\\(STRING\\) = "orva", "${entry.StartupWMClass}"`), "the entry names the window's class");
  assert.match(props, /_NET_WM_ICON\(CARDINAL\) = \s*Icon \(32 x 32\)/);

  const hex = `0x${Number(window).toString(16)}`;
  await until("the window brought forward on the page's app-ready", () =>
    new RegExp(`ClientMessage event, .*window ${hex},\\n\\s*message_type 0x[0-9a-f]+ \\(_NET_ACTIVE_WINDOW\\)`).test(
      readFileSync(xevLog, "utf8"),
    ),
  );

  // The scheme's default is the package's entry, as the desktop reads it; no second entry was written.
  const list = path.join(home.env.XDG_CONFIG_HOME, "mimeapps.list");
  await until("orva links registered", () => existsSync(list) && /^x-scheme-handler\/orva=orva\.desktop$/m.test(readFileSync(list, "utf8")));
  assert.match(run("gio", ["mime", "x-scheme-handler/orva"], { env }), /Default application for .x-scheme-handler\/orva.: orva\.desktop/);
  const own = path.join(home.env.XDG_DATA_HOME, "applications");
  assert.deepEqual(existsSync(own) ? readdirSync(own) : [], []);
});
