// A connection made from the real program against the stand-in: Connect hands the provider's
// authorize page to the desktop's browser (the window only shows the program's own pages), the
// provider sends that browser to the program's orva://connect/<provider> link, which a second start
// hands to the running program, and the connections page takes the code for the flow it started.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildProgramWithPage, buildSiteFor } from "./support/page-program.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

let standIn, app, harness, opener;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) => buildSiteFor(dist, standIn));
  // Both read the program's path when loaded.
  harness = await import("./harness.mjs");
  opener = (await import("./support/stand-in-opener.mjs")).makeStandInOpener();
  app = await harness.startOrva({ env: { PATH: opener.path } });
});

after(async () => {
  await app?.close();
  await standIn?.close();
  opener?.remove();
});

test("Notion connected through the desktop's browser and the program's own link", async () => {
  const tokens = standIn.main.issueTokens({ user: "user-1" });
  await app.run(
    `for (const [k, v] of Object.entries(a[0])) localStorage.setItem(k, v);
     history.pushState({}, "", "/connect");
     dispatchEvent(new PopStateEvent("popstate"));`,
    {
      orva_token: tokens.access_token,
      orva_refresh_token: tokens.refresh_token,
      orva_onboarding_done: "1",
      orva_walkthrough_seen: "1",
    },
  );
  const connect = `document.querySelector('a[aria-label="Connect Notion"]')`;
  await app.waitFor(`return !!${connect};`, 20000);
  await app.exec(`${connect}.click();`);

  // The window stays on the connections page; the authorize page goes to the desktop's browser.
  const [authorize] = await opener.waitOpened(1);
  assert.ok(authorize?.startsWith(`${standIn.main.url}/oauth/authorize?`), `opened ${authorize}`);
  assert.equal(await app.exec(`return location.pathname;`), "/connect");

  // As that browser: the provider's page, and its Allow link back to the program.
  const html = await (await fetch(authorize)).text();
  const allow = /<a href="([^"]+)">Allow<\/a>/.exec(html)?.[1]?.replaceAll("&#38;", "&");
  assert.ok(allow?.startsWith("orva://connect/notion?"), `the provider sends the browser to ${allow}`);
  const second = await harness.runOrva([allow], { env: app.home.env });
  assert.equal(second.code, 0, second.out);

  // The page exchanges the code with its own session, then shows the connection.
  await app.waitFor(`return location.pathname === "/connect" && document.body.innerText.includes("1 connected.");`, 20000);
  const exchanges = standIn.main.calls("POST", "/connect/notion");
  assert.equal(exchanges.length, 1);
  assert.equal(exchanges[0].headers.authorization, `Bearer ${tokens.access_token}`);
  assert.equal(standIn.main.connectionsOf("user-1").get("notion")?.connected, true);

  // The same link again finds no flow pending: nothing is exchanged twice.
  const again = await harness.runOrva([allow], { env: app.home.env });
  assert.equal(again.code, 0, again.out);
  await app.waitFor(`return location.pathname === "/connect/notion" && document.body.innerText.length > 0;`, 20000);
  assert.equal(standIn.main.calls("POST", "/connect/notion").length, 1);
});
