// The whole way in, in the real program against the stand-in: a first start
// shows the sign-in page; the e-mail link arrives as orva://auth/callback?token=…
// through a second start of the program; the page verifies it with the service,
// keeps the session and lands on "/talk", whose signed-in start-up then runs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildProgramWithPage, buildSiteFor } from "./support/page-program.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

let standIn, app, harness;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) => buildSiteFor(dist, standIn));
  // The harness reads the program's path when loaded.
  harness = await import("./harness.mjs");
  app = await harness.startOrva();
});

after(async () => {
  await app?.close();
  await standIn?.close();
});

const sessionUser = (token) => standIn.main.sessionOf({ headers: { authorization: `Bearer ${token}` } })?.user;

test("an e-mail link from a second start signs the program in and lands on /talk", async (t) => {
  // A first start, signed out: the Talk screen with the header's sign-in link, which opens the page.
  await app.waitFor(`return location.pathname === "/talk" && !!document.querySelector('header a[href="/signin"]');`, 30000);
  await app.exec(`document.querySelector('header a[href="/signin"]').click();`);
  await app.waitFor(`return location.pathname === "/signin" && document.querySelector("h1")?.textContent === "Welcome back.";`);
  const passkeys = await app.exec(`return {
    api: typeof window.PublicKeyCredential !== "undefined",
    button: [...document.querySelectorAll("button")].some((b) => b.textContent === "Sign in with a passkey"),
  };`);
  t.diagnostic(`WebKitGTK offers PublicKeyCredential: ${passkeys.api}`);
  assert.equal(passkeys.button, passkeys.api, "the passkey button shows exactly where WebAuthn is offered");

  // The user asks for a link by e-mail, as on any other computer.
  const email = "ada@example.com";
  await app.exec(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Email").click();`);
  await app.waitFor(`return !!document.querySelector('input[type="email"]');`);
  await app.exec(
    `const input = document.querySelector('input[type="email"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    email,
  );
  await app.exec(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Send link").click();`);
  await app.waitFor(`return document.querySelector("h1")?.textContent === "Check your inbox.";`);
  const token = standIn.main.lastLinkFor(email);
  assert.ok(token, "the stand-in mailed a link");
  // Ada has signed in before, on her phone, with her name given.
  standIn.main.users.set("u-ada", { id: "u-ada", email, phone: "+15550000000", first_name: "Ada", last_name: "" });

  const second = await harness.runOrva([`orva://auth/callback?token=${encodeURIComponent(token)}`], {
    env: app.home.env,
  });
  assert.equal(second.code, 0, second.out);
  await app.waitFor(`return location.pathname === "/talk" && !!localStorage.getItem("orva_token");`, 20000);

  const verified = standIn.main.calls("GET", "/auth/magic-link/verify");
  assert.deepEqual(verified.map((r) => new URL(r.path, "http://x").searchParams.get("token")), [token]);
  const access = await app.exec(`return localStorage.getItem("orva_token");`);
  assert.equal(sessionUser(access), "u-ada", "the kept session is the one the service issued for this link");
  // The Talk screen's signed-in start-up: it registers this device with the new session.
  for (const end = Date.now() + 15000; standIn.main.calls("POST", "/auth/device").length === 0 && Date.now() < end; ) {
    await harness.sleep(100);
  }
  const device = standIn.main.calls("POST", "/auth/device");
  assert.ok(device.length > 0, "the Talk screen registered the device");
  assert.equal(device[0].headers.authorization, `Bearer ${access}`);
});

test("signing out from the account menu leaves no token anywhere and lands on /signin", async () => {
  const access = await app.exec(`return localStorage.getItem("orva_token");`);
  assert.ok(access, "the session of the test before");
  const menu = `[...document.querySelectorAll('header button[aria-label="Menu"]')].find((b) => b.offsetParent !== null)`;
  await app.waitFor(`return !!${menu};`, 20000);
  await app.exec(`${menu}.click();`);
  await app.waitFor(`return [...document.querySelectorAll("a, button")].some((b) => b.textContent === "Sign out");`);
  await app.exec(`[...document.querySelectorAll("a, button")].find((b) => b.textContent === "Sign out").click();`);
  await app.waitFor(`return location.pathname === "/signin" && document.readyState === "complete";`, 20000).catch(async (e) => {
    const seen = await app.exec(`return [location.href, Object.keys(localStorage), [...document.querySelectorAll("header a, header button, nav a, nav button")].map((x) => x.outerHTML.slice(0, 100))];`);
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });
  const left = await app.exec(`return {
    storage: Object.keys(localStorage).filter((k) => /token/i.test(k)),
    cookie: document.cookie,
  };`);
  assert.deepEqual(left.storage, [], "no token in web storage");
  assert.doesNotMatch(left.cookie, /orva_token/, "no token cookie");
  // Nor in the program's own store: no table holds the session's access token.
  const db = "sqlite:orva.db";
  await app.invoke("plugin:sql|load", { db });
  const tables = (await app.invoke("plugin:sql|select", { db, query: "SELECT name FROM sqlite_master WHERE type = 'table'", values: [] })).ok;
  for (const { name } of tables) {
    const rows = (await app.invoke("plugin:sql|select", { db, query: `SELECT * FROM "${name}"`, values: [] })).ok;
    assert.ok(!JSON.stringify(rows).includes(access), `table ${name} holds no token`);
  }
});
