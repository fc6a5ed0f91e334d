// Loads under which the bridge's own use of the script engine once killed the program: many
// large answers, a long run of small ones, a quiet spell after deep posts, and a flood of
// events beside commands and second starts. After each the program must still answer.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startOrva, runOrva, sleep } from "./harness.mjs";

let app;
const db = "sqlite:orva.db";
before(async () => {
  app = await startOrva();
  await app.invoke("plugin:sql|load", { db });
});
after(async () => {
  await app?.close();
});

const alive = async () => {
  const version = await app.invoke("plugin:app|version");
  assert.equal(typeof version.ok, "string", JSON.stringify(version));
};

// Runs `count` awaited selects of `query` in the page, in rounds of `perRound`, one driver script
// each; every row count is checked in the page.
async function selects(query, rowsEach, count, perRound) {
  for (let done = 0; done < count; done += perRound) {
    const n = Math.min(perRound, count - done);
    const r = await app.run(
      `for (let k = 0; k < a[2]; k++) {
         const rows = await window.__SHELL__.invoke("plugin:sql|select", { db: a[0], query: a[1], values: [] });
         if (rows.length !== a[3]) return "round " + k + ": " + rows.length + " rows";
       }
       return "ok";`,
      db, query, n, rowsEach,
    );
    assert.deepEqual(r, { ok: "ok" }, `after ${done} selects`);
  }
}

test("200 selects of 1,000 rows and 100,000 one-row selects in one page", async () => {
  const thousand =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) " +
    "SELECT i, 'row number ' || i AS t, i * 1.5 AS r FROM n";
  // Rounds small enough to end well inside the driver's 30 s script limit on a busy machine.
  await selects(thousand, 1000, 200, 10);
  await selects("SELECT 1 AS x", 1, 100000, 1000);
  // The last large answer arrives whole and in order.
  const last = await app.invoke("plugin:sql|select", { db, query: thousand, values: [] });
  assert.equal(last.ok.length, 1000);
  assert.deepEqual(last.ok[999], { i: 1000, t: "row number 1000", r: 1500 });
  await alive();
});

test("a call after a quiet spell that followed very deep raw posts", async () => {
  const r = await app.run(`
    const h = window.webkit.messageHandlers.shell_ipc;
    let deep = 1;
    for (let i = 0; i < 5000; i++) deep = [deep, { k: "key" + i }];
    const replies = [];
    for (let i = 0; i < 20; i++) replies.push(JSON.parse(await h.postMessage(deep)));
    return replies.every((x) => x[0] === 1 && x[1] === "invalid message");`);
  assert.deepEqual(r, { ok: true }, "each deep post is refused");
  // The quiet spell is the load itself: WebKit lets its message context go after about ten
  // seconds without messages, and the next answer must not meet what that left behind.
  await sleep(12000);
  assert.equal((await app.invoke("plugin:sql|select", { db, query: "SELECT 2 AS x", values: [] })).ok[0].x, 2);
  await alive();
});

test("30 s of page events as fast as they go, a command every 250 ms and a second start every second", async () => {
  await app.run(`
    window.__flood = { stop: false, emitted: 0 };
    (async () => {
      while (!window.__flood.stop) {
        const turn = [];
        for (let i = 0; i < 50; i++) turn.push(window.__SHELL__.invoke("plugin:event|emit", { event: "flood", payload: { i } }));
        await Promise.all(turn);
        window.__flood.emitted += turn.length;
      }
    })();
    return null;`);
  const end = Date.now() + 30000;
  let commands = 0;
  let starts = 0;
  const handOvers = (async () => {
    while (Date.now() < end) {
      const second = await runOrva([], { env: app.home.env });
      assert.equal(second.code, 0, second.out);
      starts++;
      await sleep(1000);
    }
  })();
  while (Date.now() < end) {
    const r = await app.invoke("plugin:sql|select", { db, query: "SELECT ?1 AS n", values: [commands] });
    assert.deepEqual(r, { ok: [{ n: commands }] });
    commands++;
    await sleep(250);
  }
  await handOvers;
  const emitted = await app.run(`window.__flood.stop = true; return window.__flood.emitted;`);
  assert.ok(emitted.ok > 1000, `the page emitted ${emitted.ok} events`);
  assert.ok(commands >= 60 && starts >= 15, `${commands} commands, ${starts} second starts`);
  await alive();
});
