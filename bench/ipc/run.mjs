// Page <-> program messaging, the program (test build) against the bare
// reference window, both open side by side and driven alternately by the same
// WebDriver scripts; every time is taken in the page (performance.now()).
// Both pages are QUIET_PAGE, a page of our origin that runs no app script.
//  1. Round trip of a no-op own command (get_focused_text, answered on the run time)
//     against WebKit's own script-message round trip with a plain reply handler
//     (the same message text, a constant reply, nothing parsed). Sequential
//     calls show the latency (which WebKit's own hop dominates); the same number
//     of calls in flight at once shows what our layer costs per call.
//  2. 10,000 native events to one page listener:
//     burst  one page event (test://burst, count) makes the program emit
//            test://pong that many times from its run time; the reference
//            evaluates a page call that many times from its UI thread;
//     echo   the page emits test://ping 10,000 times without waiting and counts
//            the test://pong echoes (reference: a reply handler that evaluates
//            one page call per message).
//  Each also runs against the reference batching the same way as the program (the
//  limit of a batching layer), its ratio beside the plain one:
//     in flight  one message carrying all the calls, one reply holding every answer;
//     burst      one evaluation handing all the events to the page as one array;
//     echo       the program's whole job done bare: the same emit calls in one message of the
//                bridge's form, each with its promise, one answer per call in the reply and
//                one evaluation handing all the echoed events to the page as one array.
//  Every round checks that each of its events arrived exactly once (by payload) and
//  every call was answered; calls in flight time several rounds of them in a row, as
//  the page's clock counts whole milliseconds.
//  3. The web process's memory (PSS from /proc/<pid>/smaps_rollup) on fresh
//     pages: idle, right after one burst of 10,000 events (the echo when the
//     build has no burst hook), and again a minute later.
//   node bench/ipc/run.mjs [--calls 1000] [--batches 15] [--flight-rounds 8] [--events 10000] [--rounds 7] [--memory-wait 60]
import path from "node:path";
import { QUIET_PAGE, binaries, fmt, parseArgs, pssKiB, root, sleep, startDriven, stats, writeResult } from "../reference/driver.mjs";

const opts = parseArgs(process.argv.slice(2), {
  calls: 1000, batches: 15, flightRounds: 8, events: 10000, rounds: 7, memoryWait: 60, build: undefined, orva: undefined, reference: undefined,
});
const bins = binaries(opts);

// Same-sized message on both sides: the bridge sends {"k": 32 hex, "c": name, "a": {}, "cb": id}.
const referenceBody = JSON.stringify({ k: "0123456789abcdef0123456789abcdef", c: "get_focused_text", a: {}, cb: 12 });

const roundTrip = {
  orva: `
    const n = a[0];
    const t = performance.now();
    for (let i = 0; i < n; i++) await window.__SHELL__.invoke("get_focused_text");
    return (performance.now() - t) / n;`,
  reference: `
    const n = a[0], body = ${JSON.stringify(referenceBody)};
    const h = window.webkit.messageHandlers.bench;
    const t = performance.now();
    for (let i = 0; i < n; i++) await h.postMessage(body);
    return (performance.now() - t) / n;`,
};

// `rounds` rounds of `n` calls in flight, one round after the other: the time per call.
const inFlight = (round) => `
  const n = a[0], rounds = a[1];
  const t = performance.now();
  for (let r = 0; r < rounds; r++) { ${round} }
  return (performance.now() - t) / (n * rounds);`;

const pipelined = {
  orva: inFlight(`
    const calls = [];
    for (let i = 0; i < n; i++) calls.push(window.__SHELL__.invoke("get_focused_text"));
    await Promise.all(calls);`),
  reference: inFlight(`
    const body = ${JSON.stringify(referenceBody)}, calls = [];
    const h = window.webkit.messageHandlers.bench;
    for (let i = 0; i < n; i++) calls.push(h.postMessage(body));
    await Promise.all(calls);`),
};

// The reference batching as the bridge does: each call's texts and promise made in the
// page, one message for all of them, every call settled from the one reply.
const batchedCalls = (handler, command, args) => `
  const calls = [], parts = [];
  for (let i = 0; i < n; i++) {
    const call = { c: JSON.stringify(${JSON.stringify(command)}), a: JSON.stringify(${args}) };
    calls.push(new Promise((resolve, reject) => { call.resolve = resolve; call.reject = reject; }));
    parts.push(call);
  }
  const reply = JSON.parse(await window.webkit.messageHandlers.${handler}.postMessage(
    '{"k":"0123456789abcdef0123456789abcdef","cb":12,"b":[' + parts.map((p) => '{"c":' + p.c + ',"a":' + p.a + '}').join(",") + "]}"));
  if (reply[1].length !== n) throw new Error("the batched reference answered " + reply[1].length + " of " + n + " calls");
  for (const [i, ok, value] of reply[1]) (ok === 0 ? parts[i].resolve : parts[i].reject)(value);
  await Promise.all(calls);`;
const pipelinedBatched = inFlight(batchedCalls("bench_batch", "get_focused_text", "{}"));

// Counts deliveries by payload (0 to target - 1, each once); a round waits for `target`
// of them or gives up. A payload out of range or seen twice fails the round.
const counterSetup = `
  window.__bench = { n: 0, target: 0, seen: null, bad: null, done: null };
  window.__benchEvents = (records) => { for (const r of records) window.__benchEvent(r); };
  window.__benchEvent = (r) => {
    const b = window.__bench, p = r && r.payload;
    if (!b.seen || !Number.isInteger(p) || p < 0 || p >= b.target || b.seen[p]) {
      b.bad = b.bad || "an event with payload " + JSON.stringify(p) + " arrived out of range or twice";
      return;
    }
    b.seen[p] = 1;
    if (++b.n === b.target && b.done) b.done(performance.now());
  };
  window.__benchRound = (target, timeoutMs) => {
    const b = window.__bench; b.n = 0; b.target = target; b.seen = new Uint8Array(target); b.bad = null;
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(null), timeoutMs);
      b.done = (t) => { clearTimeout(timer); resolve(t); };
    });
  };
  // Called once the round's calls have settled: the round ends when they have and every
  // event has arrived, whichever is later.
  window.__benchEnd = async (finished) => {
    const settled = performance.now();
    const end = await finished;
    if (window.__bench.bad) throw new Error(window.__bench.bad);
    return end === null ? null : Math.max(end, settled);
  };`;

const setup = {
  orva: `${counterSetup}
    const cb = window.__SHELL__.transformCallback((record) => window.__benchEvent(record));
    await window.__SHELL__.invoke("plugin:event|listen", { event: "test://pong", target: { kind: "Any" }, handler: cb });
    return true;`,
  reference: `${counterSetup} return true;`,
};

const burst = {
  orva: `
    const n = a[0], finished = window.__benchRound(n, a[1]);
    const t = performance.now();
    await window.__SHELL__.invoke("plugin:event|emit", { event: "test://burst", payload: n });
    const end = await window.__benchEnd(finished);
    return end === null ? null : end - t;`,
  reference: `
    const n = a[0], finished = window.__benchRound(n, a[1]);
    const t = performance.now();
    await window.webkit.messageHandlers.bench_burst.postMessage(n);
    const end = await window.__benchEnd(finished);
    return end === null ? null : end - t;`,
};

const burstBatched = `
  const n = a[0], finished = window.__benchRound(n, a[1]);
  const t = performance.now();
  await window.webkit.messageHandlers.bench_burst_batch.postMessage(n);
  const end = await window.__benchEnd(finished);
  return end === null ? null : end - t;`;

const echoBatched = `
  const n = a[0], finished = window.__benchRound(n, a[1]);
  const t = performance.now();
  ${batchedCalls("bench_echo_batch", "plugin:event|emit", '{ event: "test://ping", payload: i }')}
  const end = await window.__benchEnd(finished);
  return end === null ? null : end - t;`;

const echo = {
  orva: `
    const n = a[0], finished = window.__benchRound(n, a[1]);
    const t = performance.now(), sent = [];
    for (let i = 0; i < n; i++) sent.push(window.__SHELL__.invoke("plugin:event|emit", { event: "test://ping", payload: i }));
    await Promise.all(sent);
    const end = await window.__benchEnd(finished);
    return end === null ? null : end - t;`,
  reference: `
    const n = a[0], finished = window.__benchRound(n, a[1]);
    const t = performance.now(), sent = [];
    const h = window.webkit.messageHandlers.bench_echo;
    for (let i = 0; i < n; i++) sent.push(h.postMessage(i));
    await Promise.all(sent);
    const end = await window.__benchEnd(finished);
    return end === null ? null : end - t;`,
};

const sides = ["orva", "reference"];
const apps = {};
const rt = { orva: [], reference: [] };
const piped = { orva: [], reference: [], batched: [] };
const bursts = { orva: [], reference: [], batched: [] };
const echoes = { orva: [], reference: [], batched: [] };
let burstHook = true;
const memory = { orva: {}, reference: {} };
let memoryWork = "burst";
// Median of `n` readings `gapMs` apart (MiB): an idle page's own collections move it by several MiB.
async function webPss(side, n = 8, gapMs = 1000) {
  const pid = apps[side].webProcess();
  if (!pid) throw new Error(`${side}: no web process among the program's children`);
  const readings = [];
  for (let i = 0; i < n; i++) {
    if (i) await sleep(gapMs);
    readings.push(pssKiB(pid) / 1024);
  }
  return stats(readings).median;
}
try {
  for (const side of sides) {
    apps[side] = await startDriven(bins[side], { tag: side, page: QUIET_PAGE });
    await apps[side].run(setup[side]);
  }
  // A build without the burst hook answers no test://burst; then only the echo runs.
  burstHook = (await apps.orva.run(burst.orva, 1, 2000)) !== null;

  // Memory first, on pages that have done nothing else yet.
  memoryWork = burstHook ? "burst" : "echo";
  const work = burstHook ? burst : echo;
  // Idle once the start-up has settled: two readings in a row within 3 MiB, or 40 s after start.
  for (const side of sides) {
    const end = Date.now() + 40000;
    let last = await webPss(side, 4);
    for (;;) {
      const now = await webPss(side, 4);
      if (Math.abs(now - last) <= 3 || Date.now() > end) {
        memory[side].idle = now;
        break;
      }
      last = now;
    }
  }
  for (const side of sides) {
    if ((await apps[side].run(work[side], opts.events, 120000)) === null)
      throw new Error(`${side}: not all ${opts.events} events arrived within 120 s`);
    memory[side].after = await webPss(side, 3, 200);
  }
  await sleep(opts.memoryWait * 1000);
  for (const side of sides) memory[side].later = await webPss(side);
  // Warm both pages' code paths first; not counted.
  for (const side of sides) await apps[side].run(roundTrip[side], Math.max(100, opts.calls / 2));
  for (let i = 0; i < opts.batches; i++) {
    const order = i % 2 ? ["reference", "orva"] : ["orva", "reference"];
    for (const side of order) rt[side].push((await apps[side].run(roundTrip[side], opts.calls)) * 1000);
  }
  // The batched reference runs in the reference window, in turn with the other two.
  const withBatched = (script, batched) => [
    ["orva", () => apps.orva, script.orva],
    ["reference", () => apps.reference, script.reference],
    ["batched", () => apps.reference, batched],
  ];
  const alternate = async (table, runs, i, ...args) => {
    const order = i % 2 ? [...runs].reverse() : runs;
    for (const [label, app, script] of order) {
      const value = await app().run(script, ...args);
      if (value === null) throw new Error(`${label}: not all ${args[0]} events arrived within ${args[1] / 1000} s`);
      table[label].push(value);
    }
  };
  const pipedRuns = withBatched(pipelined, pipelinedBatched);
  for (const [, app, script] of pipedRuns) await app().run(script, opts.calls, 1);
  for (let i = 0; i < opts.batches; i++) await alternate(piped, pipedRuns, i, opts.calls, opts.flightRounds);
  for (const side of Object.keys(piped)) piped[side] = piped[side].map((us) => us * 1000);

  for (const [table, runs] of [[bursts, withBatched(burst, burstBatched)], [echoes, withBatched(echo, echoBatched)]]) {
    if (table === bursts && !burstHook) continue;
    for (const [, app, script] of runs) await app().run(script, 1000, 30000);
    for (let i = 0; i < opts.rounds; i++) await alternate(table, runs, i, opts.events, 120000);
  }
} finally {
  for (const side of sides) await apps[side]?.close();
}

const summary = (t) => Object.fromEntries(Object.entries(t).filter(([, v]) => v.length > 0).map(([k, v]) => [k, stats(v)]));
const rtStats = summary(rt);
const result = {
  benchmark: "ipc",
  round_trip_us: rtStats,
  ratio_round_trip: rtStats.orva.median / rtStats.reference.median,
  goal_ratio_round_trip: 1.5,
  pipelined_us: summary(piped),
  calls_per_batch: opts.calls,
  flight_rounds: opts.flightRounds,
  events: opts.events,
  burst_ms: burstHook ? summary(bursts) : null,
  echo_ms: summary(echoes),
  memory_mib: memory,
  memory_work: memoryWork,
  ratio_memory_after: memory.orva.after / memory.reference.after,
  goal_ratio_memory_after: 1.05,
  samples: { round_trip_us: rt, pipelined_us: piped, burst_ms: bursts, echo_ms: echoes },
};
const ratios = (s) => ({ plain: s.orva.median / s.reference.median, batched: s.orva.median / s.batched.median });
result.goal_ratio_batched = 1.5;
if (burstHook) {
  result.ratio_burst = ratios(result.burst_ms).plain;
  result.ratio_burst_batched = ratios(result.burst_ms).batched;
}
result.ratio_echo = ratios(result.echo_ms).plain;
result.ratio_echo_batched = ratios(result.echo_ms).batched;
result.ratio_pipelined = ratios(result.pipelined_us).plain;
result.ratio_pipelined_batched = ratios(result.pipelined_us).batched;
const file = writeResult("ipc", result);

console.log(`no-op command round trip, ${opts.batches} alternating batches of ${opts.calls} sequential calls (us per call)`);
for (const side of sides)
  console.log(`  ${side.padEnd(9)} median ${fmt(rtStats[side].median)}  min ${fmt(rtStats[side].min)}  p90 ${fmt(rtStats[side].p90)}`);
console.log(`  ratio orva/reference ${fmt(result.ratio_round_trip, 3)} (goal <= 1.5) ${result.ratio_round_trip <= 1.5 ? "MET" : "NOT MET"}`);
const met = (r) => (r <= 1.5 ? "MET" : "NOT MET");
const spread = (s) => `${fmt(s.min, 2)}-${fmt(s.max, 2)}`;
const p = result.pipelined_us;
console.log(`  in flight at once (${opts.calls} calls, ${opts.flightRounds} rounds in a row, us per call, median and min-max): orva ${fmt(p.orva.median, 2)} (${spread(p.orva)})  reference ${fmt(p.reference.median, 2)} (${spread(p.reference)})  ratio ${fmt(result.ratio_pipelined, 2)}`);
console.log(`    batched reference ${fmt(p.batched.median, 2)} (${spread(p.batched)})  ratio ${fmt(result.ratio_pipelined_batched, 2)} (goal <= 1.5) ${met(result.ratio_pipelined_batched)}`);
const perSecond = (ms) => Math.round((opts.events * 1000) / ms);
const evLine = (name, s, ratio) => {
  console.log(`  ${name.padEnd(6)} orva median ${fmt(s.orva.median)} ms (${spread(s.orva)}; ${fmt((s.orva.median * 1000) / opts.events, 2)} us/event, ${perSecond(s.orva.median)} events/s)  reference ${fmt(s.reference.median)} ms (${spread(s.reference)}; ${perSecond(s.reference.median)} events/s)  ratio ${fmt(ratio, 2)}`);
  const batched = s.orva.median / s.batched.median;
  console.log(`         batched reference ${fmt(s.batched.median)} ms (${spread(s.batched)}; ${perSecond(s.batched.median)} events/s)  ratio ${fmt(batched, 2)} (goal <= 1.5) ${met(batched)}`);
};
console.log(`${opts.events} native events to one page listener, ${opts.rounds} alternating rounds`);
if (burstHook) evLine("burst", result.burst_ms, result.ratio_burst);
else console.log("  burst  skipped: this build answers no test://burst");
evLine("echo", result.echo_ms, result.ratio_echo);
console.log(`web process memory (PSS, MiB): idle, after one ${memoryWork} of ${opts.events} events, ${opts.memoryWait} s later`);
for (const side of sides) {
  const m = memory[side];
  const delta = (x) => `${x >= m.idle ? "+" : ""}${fmt(x - m.idle)}`;
  console.log(`  ${side.padEnd(9)} idle ${fmt(m.idle)}  after ${fmt(m.after)} (${delta(m.after)})  later ${fmt(m.later)} (${delta(m.later)})`);
}
const back = memory.orva.later - memory.orva.idle <= 5;
console.log(`  ratio after orva/reference ${fmt(result.ratio_memory_after, 3)} (goal <= 1.05) ${result.ratio_memory_after <= 1.05 ? "MET" : "NOT MET"}; orva back within 5 MiB of idle: ${back ? "MET" : "NOT MET"}`);
console.log(`results: ${path.relative(root, file)}`);
