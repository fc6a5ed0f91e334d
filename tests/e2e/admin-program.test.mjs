// The administration console in the real program against the stand-in: an admin's session opens
// the overview with the service's figures; and the page's yes/no questions and notices are real
// dialogs of the window, which block the page until the user answers and hand back that answer.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildProgramWithPage, buildSiteFor } from "./support/page-program.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../..",
);
const { startStandIn } = await import(
  path.join(root, "web/test-support/stand-in-server.mjs")
);

let standIn, app, desktop;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) =>
    buildSiteFor(dist, standIn),
  );
  // The harness (which the desktop helpers load) reads the program's path when loaded.
  const harness = await import("./harness.mjs");
  desktop = await import("./support/desktop.mjs");
  app = await harness.startOrva();
});

after(async () => {
  await app?.close();
  await standIn?.close();
});

/** The text of the open dialog, once the page has opened one. */
const openPrompt = () =>
  desktop.until(() => app.promptText().catch(() => null), "the page's dialog");

test("an admin's session opens the console, and a confirm is answered both ways", async () => {
  const tokens = standIn.main.issueTokens({ user: "admin-1", admin: true });
  await app.exec(
    `localStorage.setItem("orva_token", arguments[0]);
     localStorage.setItem("orva_refresh_token", arguments[1]);
     localStorage.setItem("orva_onboarding_done", "1");
     localStorage.setItem("orva_walkthrough_seen", "1");
     location.assign("/admin");`,
    tokens.access_token,
    tokens.refresh_token,
  );
  const shown = await app.waitFor(
    `const current = document.querySelector('nav[aria-label="Admin"] a[aria-current="page"]');
     const shown = document.querySelector('nav[aria-label="Admin"] + div [aria-busy="false"]');
     return current && shown && {
       path: location.pathname, current: current.textContent, text: document.querySelector("#root").textContent,
     };`,
    30_000,
  );
  assert.equal(shown.path, "/admin");
  assert.equal(shown.current, "Overview");
  for (const figure of ["12,840", "+25%", "20% down", "5.0"])
    assert.ok(shown.text.includes(figure), figure);
  const asked = standIn.main.calls("GET", "/admin/stats");
  assert.ok(
    asked.every(
      (r) => r.headers.authorization === `Bearer ${tokens.access_token}`,
    ),
  );

  // The window's own dialog, answered once yes and once no; the page gets each answer back.
  const ask = (question) =>
    app.exec(
      `setTimeout(() => { (window.__answers ??= []).push(confirm(arguments[0])); });`,
      question,
    );
  const closed = () =>
    desktop.until(
      () =>
        app.promptText().then(
          () => false,
          () => true,
        ),
      "the dialog to close",
    );
  await ask("Unpublish this post?");
  assert.equal(await openPrompt(), "Unpublish this post?");
  await app.acceptPrompt();
  await closed();
  await ask("Delete this draft?");
  assert.equal(await openPrompt(), "Delete this draft?");
  await app.dismissPrompt();
  await closed();
  assert.deepEqual(await app.exec(`return window.__answers;`), [true, false]);

  // A notice blocks the page until it is dismissed.
  await app.exec(
    `setTimeout(() => { alert("Published."); window.__noticed = true; });`,
  );
  assert.equal(await openPrompt(), "Published.");
  await app.acceptPrompt();
  await app.waitFor(`return window.__noticed === true;`);
});
