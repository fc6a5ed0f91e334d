// How long page calls hold the program's UI thread. While each heavy call below runs,
// the program's page keeps a requestAnimationFrame loop going (60 Hz) and records the
// longest gap between two frames, and a probe sends a command that runs on the UI thread
// (plugin:window|is_visible) every 16 ms and records its longest round trip. The same
// loop and probe without a call give the idle figures. A gap the page itself causes
// (turning the image's bytes into the call's JSON) is timed apart: "page ms".
//   bench/run.sh ui-stall, or node bench/ui-stall/run.mjs [--build build/test] [--orva <program>] [--rounds 3]
import path from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { QUIET_PAGE, binaries, fmt, parseArgs, root, speedProbe, startDriven, stats, writeResult } from "../reference/driver.mjs";

const opts = parseArgs(process.argv.slice(2), { build: "build/test", rounds: 3, orva: undefined, reference: undefined });
const bins = binaries({ ...opts, build: path.resolve(root, opts.build) });

// A PNG of 12000 x 12000 black pixels (RGB): about 420 KB that decode to 432 MB.
function hugePng(side = 12000) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc((side * 3 + 1) * side); // filter byte 0 and black pixels on every row
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return [...png];
}

const db = "sqlite:stall.db";
// Each case: what runs before (not measured) and the measured call, as page code over `s` and `a`.
const cases = [
  {
    name: "COMMIT of an 80 MB transaction",
    setup: `await s.invoke("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS big (b BLOB)", values: [] });
            await s.invoke("plugin:sql|execute", { db, query: "BEGIN", values: [] });
            for (let i = 0; i < 80; i++)
              await s.invoke("plugin:sql|execute", { db, query: "INSERT INTO big VALUES (randomblob(1048576))", values: [] });`,
    call: `s.invoke("plugin:sql|execute", { db, query: "COMMIT", values: [] })`,
  },
  {
    name: "SELECT length(randomblob(300000000))",
    call: `s.invoke("plugin:sql|select", { db, query: "SELECT length(randomblob(300000000)) AS n", values: [] })`,
  },
  {
    name: "replace(hex(zeroblob(50000000)), ...)",
    call: `s.invoke("plugin:sql|select", { db, query: "SELECT length(replace(hex(zeroblob(50000000)), '00', 'x')) AS n", values: [] })`,
  },
  {
    name: "PRAGMA journal_mode=DELETE",
    call: `s.invoke("plugin:sql|select", { db, query: "PRAGMA journal_mode=DELETE", values: [] })`,
    after: `await s.invoke("plugin:sql|select", { db, query: "PRAGMA journal_mode=WAL", values: [] });`,
  },
  {
    name: "image|from_bytes, 12000x12000 PNG",
    bytes: true,
    call: `s.invoke("plugin:image|from_bytes", { bytes: a[0] })`,
  },
  {
    // The same message to a command that ignores it: what carrying it costs, apart from decoding.
    name: "the PNG's bytes to app|version",
    bytes: true,
    call: `s.invoke("plugin:app|version", { bytes: a[0] })`,
  },
  {
    name: "200 page log lines of 4 KB",
    call: `Promise.all(Array.from({ length: 200 }, (_, i) =>
             s.invoke("plugin:log|log", { level: 3, message: i + " " + "x".repeat(4096) })))`,
  },
];

// Runs `call` while the frame loop and the UI-thread probe run; answers the longest gap and round trip.
const measure = (call) => `
  const s = window.__SHELL__, db = ${JSON.stringify(db)};
  let running = true, last = 0, maxGap = 0, maxProbe = 0;
  const frame = () => {
    const now = performance.now();
    if (last) maxGap = Math.max(maxGap, now - last);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const probing = (async () => {
    while (running) {
      const t = performance.now();
      await s.invoke("plugin:window|is_visible", {});
      maxProbe = Math.max(maxProbe, performance.now() - t);
      await new Promise((r) => setTimeout(r, 16));
    }
  })();
  await new Promise((r) => setTimeout(r, 300));
  maxGap = 0;
  maxProbe = 0;
  const t0 = performance.now();
  const answer = await ${call ?? "new Promise((r) => setTimeout(r, 1000))"}.then(() => "answered", (e) => String(e));
  const took = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 100));
  running = false;
  await probing;
  return { took, maxGap, maxProbe, answer: String(answer).slice(0, 90) };`;

const png = hugePng();
const probeBefore = speedProbe();
const results = {};
const app = await startDriven(bins.orva, { tag: "ui-stall", page: QUIET_PAGE });
try {
  await app.run(`await window.__SHELL__.invoke("plugin:sql|load", { db: ${JSON.stringify(db)} }); return true;`);
  // What turning the bytes into the call's JSON costs the page itself.
  const pageMs = await app.run(`const t = performance.now(); JSON.stringify({ bytes: a[0] }); return performance.now() - t;`, png);
  for (const c of [{ name: "idle (no call)" }, ...cases]) {
    const rounds = [];
    for (let r = 0; r < opts.rounds; r++) {
      if (c.setup) await app.run(`const s = window.__SHELL__, db = ${JSON.stringify(db)}; ${c.setup} return true;`);
      rounds.push(await app.run(measure(c.call), ...(c.bytes ? [png] : [])));
      if (c.after) await app.run(`const s = window.__SHELL__, db = ${JSON.stringify(db)}; ${c.after} return true;`);
    }
    results[c.name] = { rounds, page_ms: c.bytes ? pageMs : 0 };
  }
} finally {
  await app.close();
}
const probeAfter = speedProbe();

console.log(`speed probe ${fmt(probeBefore)} ms before, ${fmt(probeAfter)} ms after (lower is faster); program ${path.relative(root, bins.orva)}`);
console.log(`${"call".padEnd(38)} ${"call ms".padStart(8)} ${"frame gap".padStart(10)} ${"UI probe".padStart(9)} ${"page ms".padStart(8)}  answer`);
for (const [name, r] of Object.entries(results)) {
  const med = (k) => stats(r.rounds.map((x) => x[k])).median;
  const max = (k) => stats(r.rounds.map((x) => x[k])).max;
  console.log(
    `${name.padEnd(38)} ${fmt(med("took")).padStart(8)} ${fmt(max("maxGap")).padStart(10)} ${fmt(max("maxProbe")).padStart(9)} ${fmt(r.page_ms).padStart(8)}  ${r.rounds[0].answer}`,
  );
}
console.log("frame gap and UI probe: the longest over the rounds (ms)");
const file = writeResult("ui-stall", { benchmark: "ui-stall", rounds: opts.rounds, program: bins.orva, speed_probe_ms: { before: probeBefore, after: probeAfter }, cases: results });
console.log(`results: ${path.relative(root, file)}`);
