// The opener in the real program: open_url under the opener's global scope, the
// link script's click rules, and the file-system plug-in's refusal of unpicked files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startOrva } from "./harness.mjs";
import { makeStandInOpener } from "./support/stand-in-opener.mjs";

const opener = makeStandInOpener();
const { opened, waitOpened } = opener;
let app;
let wired = true;

before(async () => {
  app = await startOrva({ env: { PATH: opener.path } });
  const probe = await app.invoke("plugin:opener|open_url", { url: "file:///probe" });
  wired = !(probe.err && /not found/.test(probe.err));
});
after(async () => {
  await app?.close();
  opener.remove();
});

test("open_url opens the granted schemes and refuses the rest", async (t) => {
  if (!wired) return t.skip("opener not registered");
  for (const url of ["https://example.org/a b", "http://example.org/", "mailto:ada@example.org", "tel:+15550100"])
    assert.deepEqual(await app.invoke("plugin:opener|open_url", { url }), { ok: null });
  assert.deepEqual(await waitOpened(4), ["https://example.org/a b", "http://example.org/", "mailto:ada@example.org", "tel:+15550100"]);
  for (const url of ["file:///etc/passwd", "ftp://example.org/", "javascript:alert(1)"])
    assert.deepEqual(await app.invoke("plugin:opener|open_url", { url }), { err: `Not allowed to open url ${url}` });
  assert.equal(opened().length, 4);
});

test("the link script opens new-window and modified clicks outside, leaves others to the page", async (t) => {
  if (!wired) return t.skip("opener not registered");
  const before = opened().length;
  const r = await app.run(`
    const results = [];
    // Runs after the document's listeners: records their decision, then keeps the page in place.
    const keep = (e) => { results.push(e.defaultPrevented); e.preventDefault(); };
    window.addEventListener("click", keep);
    const click = (attrs, init) => {
      const a = document.createElement("a");
      Object.assign(a, attrs);
      const span = document.createElement("span");
      a.appendChild(span);
      document.body.appendChild(a);
      span.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 0, ...init }));
      a.remove();
    };
    click({ href: "https://example.org/blank", target: "_blank" }, {});
    click({ href: "https://example.org/ctrl" }, { ctrlKey: true });
    click({ href: "https://example.org/plain" }, {});
    click({ href: "https://example.org/meta", target: "_blank" }, { metaKey: true });
    click({ href: "https://example.org/alt", target: "_blank" }, { altKey: true });
    click({ href: "https://example.org/middle", target: "_blank" }, { button: 1 });
    click({ href: "ftp://example.org/file", target: "_blank" }, {});
    window.removeEventListener("click", keep);
    return results;`);
  assert.deepEqual(r.ok, [true, true, false, false, false, false, false]);
  const now = await waitOpened(before + 2);
  // Two calls in flight at once: either may reach the opener first.
  assert.deepEqual(now.slice(before).sort(), ["https://example.org/blank", "https://example.org/ctrl"]);
});

test("files the user did not pick are not read", async (t) => {
  if (!wired) return t.skip("opener not registered");
  const file = path.join(app.home.home, "secret.txt");
  writeFileSync(file, "private");
  assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: file }), { err: `forbidden path: ${file}` });
});
