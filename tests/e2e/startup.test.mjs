import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { startOrva, runOrva, recordEvent, seen, sleep, freshHome } from "./harness.mjs";

let app;
before(async () => {
  app = await startOrva();
});
after(async () => {
  await app?.close();
});

function windowProps() {
  const id = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Orva$"]).toString().trim().split("\n")[0];
  const props = execFileSync("xprop", ["-id", id]).toString();
  return { id, props };
}

test("window main shows the embedded page, maximized, with its icon", async () => {
  const info = await app.waitFor(
    `const talk = document.querySelector('#root [data-screen="talk"]');
     return talk ? { title: document.title, href: location.href } : null;`,
  );
  assert.equal(info.title, "Orva");
  // index.html is no route of the page: inside the program it lands on the Talk screen.
  assert.match(info.href, /^app:\/\/localhost\/talk$/);

  const { props } = windowProps();
  assert.match(props, /_NET_WM_STATE_MAXIMIZED_HORZ/);
  assert.match(props, /_NET_WM_STATE_MAXIMIZED_VERT/);
  assert.match(props, /_NET_WM_ICON\(CARDINAL\) = \s*Icon \(32 x 32\)/);

  // Something other than the black background was painted.
  const png = await app.screenshot();
  assert.ok(png.length > 1000, "screenshot has content");
});

test("client routes and missing modules load the entry page; a hyphen as %2D finds its file", async () => {
  const r = await app.run(`
    const get = async (p) => { const res = await fetch(p); return [res.status, res.headers.get("content-type"), (await res.text()).slice(0, 200)]; };
    return [await get("/account"), await get("/assets/Gone-abcdefgh.js"), await get("/orva%2Dlogo.svg")];`);
  const [account, gone, logo] = r.ok;
  assert.equal(account[0], 200);
  assert.match(account[1], /text\/html/);
  assert.match(account[2], /<html/i);
  assert.match(gone[1], /text\/html/);
  assert.match(logo[1], /image\/svg\+xml/);
  assert.match(logo[2], /<svg/);
});

test("the running program registers the orva scheme with the desktop", async () => {
  const entry = path.join(app.home.env.XDG_DATA_HOME, "applications", "app.orva.desktop-handler.desktop");
  const list = path.join(app.home.env.XDG_CONFIG_HOME, "mimeapps.list");
  const registered = () =>
    existsSync(entry) && existsSync(list) && /^x-scheme-handler\/orva=app\.orva\.desktop-handler\.desktop/m.test(readFileSync(list, "utf8"));
  for (const end = Date.now() + 10000; !registered() && Date.now() < end; ) await sleep(50);
  assert.ok(registered(), existsSync(list) ? readFileSync(list, "utf8") : "no mimeapps.list");
  assert.match(readFileSync(entry, "utf8"), /^MimeType=x-scheme-handler\/orva;$/m);
});

test("a second start hands its orva link to the running instance and ends with 0", async () => {
  await recordEvent(app, "deep-link://new-url");
  const link = "orva://auth/callback?token=abc123";
  const second = await runOrva([link], { env: app.home.env });
  assert.equal(second.code, 0, second.out);
  await app.waitFor(`return (window.__seen["deep-link://new-url"] || []).length === 1;`);
  const records = await seen(app, "deep-link://new-url");
  assert.deepEqual(records[0].payload, [link]);
  assert.equal(records[0].event, "deep-link://new-url");
  const current = await app.invoke("plugin:deep-link|get_current");
  assert.deepEqual(current.ok, [link]);

  for (const args of [[], ["orva://a", "orva://b"], ["https://example.com/auth/callback?token=x"]]) {
    const other = await runOrva(args, { env: app.home.env });
    assert.equal(other.code, 0, `args ${JSON.stringify(args)}: ${other.out}`);
  }
  // Hand-overs reach the page in order: once a last link is in, anything of the three before it would be too.
  const last = "orva://auth/callback?token=last";
  assert.equal((await runOrva([last], { env: app.home.env })).code, 0);
  await app.waitFor(`return (window.__seen["deep-link://new-url"] || []).length >= 2;`);
  const payloads = (await seen(app, "deep-link://new-url")).map((r) => r.payload);
  assert.deepEqual(payloads, [[link], [last]], "nothing else reached the page");
});

test("a failing configuration build ends with 101 before any window", async () => {
  const home = freshHome();
  try {
    const r = await runOrva([], { env: { ...home.env, ORVA_TEST_FAIL_CONTEXT: "1", DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent" } });
    assert.equal(r.code, 101, r.out);
    assert.match(r.out, /the generated application context failed during creation/);
  } finally {
    home.remove();
  }
});
