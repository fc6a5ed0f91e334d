// "Export my data" in the real program: the page's download goes through
// WebKitGTK to the shell, which saves it in the user's download folder. The
// file must be there under the day's name, as two-space JSON, holding what
// the stand-in answered; a second export keeps the first file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildProgramWithPage } from "./support/page-program.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

let standIn, app, tokens;

function buildSite(dist, api, velmi) {
  execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir"], {
    cwd: path.join(root, "web"),
    env: { ...process.env, ORVA_API_BASE: api, ORVA_VELMI_BASE: velmi },
    stdio: "ignore",
  });
}

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) => buildSite(dist, standIn.main.url, standIn.velmi.url));
  const { startOrva } = await import("./harness.mjs");
  const main = standIn.main;
  main.account = { has_name: true, first_name: "Ada", user_region: "GB" };
  main.users.set("user-1", { id: "user-1", phone: "+447700900123", email: "ada@example.com", first_name: "Ada", last_name: "" });
  main.accountOf("user-1").prefs = { sms_enabled: true, email_enabled: false };
  main.memoryOf("user-1").turns.push({
    device_id: "device-b",
    turn_at: "2026-03-04T10:00:00.000Z",
    user_message: "Was ist «neu»?",
    assistant_message: "Nothing yet — ask again tomorrow.",
  });
  tokens = main.issueTokens({ user: "user-1" });
  app = await startOrva();
  await app.run(
    `for (const [k, v] of Object.entries(a[0])) localStorage.setItem(k, v);
     history.pushState({}, "", "/account");
     dispatchEvent(new PopStateEvent("popstate"));`,
    {
      orva_token: tokens.access_token,
      orva_refresh_token: tokens.refresh_token,
      orva_onboarding_done: "1",
      orva_walkthrough_seen: "1",
    },
  );
  await app.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent === "Export my data");`, 20000);
});

after(async () => {
  await app?.close();
  await standIn?.close();
});

const downloads = () => path.join(app.home.home, "Downloads");

async function until(condition, what, ms = 15_000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The button reads "Export my data" again only once the page has finished the export before.
const clickExport = async () => {
  const ready = `[...document.querySelectorAll("button")].find((b) => b.textContent === "Export my data" && !b.disabled)`;
  await app.waitFor(`return !!${ready};`, 20000);
  const clicked = await app.run(`${ready}.click(); return true;`);
  assert.deepEqual(clicked, { ok: true });
};

test("the export is saved in the download folder as two-space JSON holding the service's answer", async (t) => {
  t.after(() => {
    if (!t.passed) console.log(app.log().split("\n").slice(-40).join("\n"));
  });
  const name = `orva-data-export-${new Date().toISOString().slice(0, 10)}.json`;
  const file = path.join(downloads(), name);
  await clickExport();
  await until(() => existsSync(file) && readFileSync(file, "utf8").endsWith("}"), file);

  const answer = await (
    await fetch(`${standIn.main.url}/user/export`, { headers: { authorization: `Bearer ${tokens.access_token}` } })
  ).json();
  assert.equal(standIn.main.calls("GET", "/user/export")[0].headers.authorization, `Bearer ${tokens.access_token}`);
  assert.equal(readFileSync(file, "utf8"), JSON.stringify(answer, null, 2));
  assert.equal(answer.conversations[0].user_message, "Was ist «neu»?");

  // A second export keeps the first file and takes the next free name.
  await clickExport();
  const second = path.join(downloads(), name.replace(/\.json$/, " (2).json"));
  await until(() => existsSync(second) && readFileSync(second, "utf8").endsWith("}"), second);
  assert.equal(readFileSync(file, "utf8"), JSON.stringify(answer, null, 2));
  assert.deepEqual(readdirSync(downloads()).sort(), [name, path.basename(second)].sort());
});

test("the passkey section shows in the program exactly where WebKitGTK offers WebAuthn", async (t) => {
  const r = await app.run(`return {
    offered: typeof window.PublicKeyCredential !== "undefined",
    shown: [...document.querySelectorAll("h2")].some((h) => h.textContent === "Passkeys"),
  };`);
  assert.equal(r.err, undefined, r.err);
  t.diagnostic(`WebKitGTK offers PublicKeyCredential: ${r.ok.offered}`);
  assert.equal(r.ok.shown, r.ok.offered);
});

test("Data Access in the program: the Linux rows, and a switch kept in the program's own store", async () => {
  const rows = await app.waitFor(`
    const section = [...document.querySelectorAll("section")].find((s) => s.querySelector("h2")?.textContent === "Data Access");
    if (!section) return null;
    const switches = [...section.querySelectorAll('[role="switch"]')];
    return switches.length === 5 ? switches.map((s) => [document.getElementById(s.getAttribute("aria-labelledby")).textContent, s.getAttribute("aria-checked")]) : null;`);
  assert.deepEqual(rows, [
    ["Calendar", "true"],
    ["Reminders", "true"],
    ["Mail", "true"],
    ["Clipboard", "true"],
    ["Screen context", "true"],
  ]);
  const stored = async () => {
    const r = await app.run(`
      await window.__SHELL__.invoke("plugin:sql|load", { db: "sqlite:orva.db" });
      return await window.__SHELL__.invoke("plugin:sql|select", {
        db: "sqlite:orva.db", query: "SELECT value FROM metadata WHERE key = 'data_access_screen'", values: [] });`);
    assert.equal(r.err, undefined, r.err);
    return r.ok.map((row) => row.value);
  };
  await app.run(`
    const section = [...document.querySelectorAll("section")].find((s) => s.querySelector("h2")?.textContent === "Data Access");
    [...section.querySelectorAll('[role="switch"]')][4].click();`);
  const end = Date.now() + 10_000;
  while ((await stored())[0] !== "false") {
    if (Date.now() > end) assert.fail(`data_access_screen is ${JSON.stringify(await stored())}`);
    await new Promise((r) => setTimeout(r, 100));
  }
});
