// The civic pages in the real program against the stand-in: the permits page reads the user's
// applications from the second service (Velmi) with the program's session, and a permit number
// verified there comes back as the page shows it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildProgramWithPage, buildSiteFor } from "./support/page-program.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { startStandIn } = await import(path.join(root, "web/test-support/stand-in-server.mjs"));

let standIn, app;

before(async () => {
  standIn = await startStandIn();
  process.env.ORVA_BIN = await buildProgramWithPage(async (dist) => buildSiteFor(dist, standIn));
  // The harness reads the program's path when loaded.
  const { startOrva } = await import("./harness.mjs");
  app = await startOrva();
});

after(async () => {
  await app?.close();
  await standIn?.close();
});

test("permits in the program: the user's applications from the Velmi service, and a number verified", async () => {
  const tokens = standIn.main.issueTokens({ user: "user-1" });
  const id = "5f0c2a9e-1d2b-4c3d-8e4f-a1b2c3d4e5f6";
  standIn.velmi.applicationsOf("user-1").push({
    id,
    permit_number: null,
    status: "under_review",
    ai_completeness_score: 80,
    submitted_at: "2026-12-01T10:00:00Z",
    issued_at: null,
    permit_type_id: "business",
    permit_type_name: "Business License",
    form_data: {},
  });
  await app.run(
    `for (const [k, v] of Object.entries(a[0])) localStorage.setItem(k, v);
     history.pushState({}, "", "/permits");
     dispatchEvent(new PopStateEvent("popstate"));`,
    {
      orva_token: tokens.access_token,
      orva_refresh_token: tokens.refresh_token,
      orva_onboarding_done: "1",
      orva_walkthrough_seen: "1",
    },
  );
  await app.waitFor(`return document.body.innerText.includes("Application #${id.slice(0, 8)}");`, 20000);
  const listed = standIn.velmi.calls("GET", "/permits/applications");
  assert.equal(listed.length, 1);
  assert.equal(listed[0].headers.authorization, `Bearer ${tokens.access_token}`);
  assert.ok(await app.exec(`return document.body.innerText.includes("Under Review");`));

  // The first start's onboarding may be open too: the permit dialog is the one holding the number field.
  const dialog = `[...document.querySelectorAll("dialog[open]")].find((d) => d.querySelector('input[aria-label="Enter permit number"]'))`;
  const button = (name) => `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(name)})`;
  await app.exec(`${button("Verify")}.click();`);
  await app.waitFor(`return !!${dialog};`);
  await app.exec(
    `const input = ${dialog}.querySelector("input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    " AB-123 ",
  );
  await app.exec(`[...${dialog}.querySelectorAll("button")].find((b) => b.textContent.trim() === "Verify").click();`);
  await app.waitFor(`return ${dialog}.innerText.includes("Valid Permit");`, 20000);
  assert.deepEqual(
    standIn.velmi.calls("GET", "/permits/verify/AB-123").length,
    1,
    "the trimmed number went to the Velmi service",
  );
});
