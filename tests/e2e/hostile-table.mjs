// Runs a table of hostile calls against the real program. After every row the
// program must still be alive and answering; the tally says how each row ended.
import assert from "node:assert/strict";
import { readStallProbe, reportStalls, startStallProbe } from "./harness.mjs";

const timeout = (ms) => new Promise((resolve) => setTimeout(() => resolve({ hung: true }), ms).unref());

// rows: [{ name, call: async (app) => ({ok} | {err}), expect: RegExp (refused) | "ok" | fn(answer) }]
export async function runHostileTable(t, app, rows, { rowTimeoutMs = 15000, after } = {}) {
  const tally = { tried: 0, refused: 0, answered: 0, crashed: 0, hung: 0 };
  const stalls = [];
  for (const row of rows) {
    tally.tried++;
    let answer;
    await startStallProbe(app);
    try {
      answer = await Promise.race([row.call(app), timeout(rowTimeoutMs)]);
    } catch (e) {
      answer = { crashed: String(e) };
    }
    stalls.push({ name: row.name, ms: await readStallProbe(app) });
    if (answer.hung) tally.hung++;
    else if (answer.crashed) tally.crashed++;
    else if ("err" in answer) tally.refused++;
    else tally.answered++;

    assert.ok(!answer.hung, `${row.name}: no answer within ${rowTimeoutMs} ms`);
    assert.ok(!answer.crashed, `${row.name}: ${answer.crashed}`);
    if (row.expect instanceof RegExp) {
      assert.ok("err" in answer, `${row.name}: answered ${JSON.stringify(answer.ok)?.slice(0, 200)} instead of refusing`);
      assert.match(answer.err, row.expect, row.name);
    } else if (row.expect === "ok") {
      assert.ok(!("err" in answer), `${row.name}: ${answer.err}`);
    } else {
      row.expect(answer);
    }
    // Alive and answering: a plain call comes back.
    const alive = await Promise.race([app.invoke("plugin:app|version", {}), timeout(rowTimeoutMs)]);
    assert.ok(alive.ok !== undefined, `${row.name}: the program no longer answers (${JSON.stringify(alive)})`);
    if (after) await after(row);
  }
  t.diagnostic(
    `tried ${tally.tried}, refused cleanly ${tally.refused}, answered ${tally.answered}, crashed ${tally.crashed}, hung ${tally.hung}`,
  );
  reportStalls("hostile table", stalls, (line) => t.diagnostic(line));
  return tally;
}
