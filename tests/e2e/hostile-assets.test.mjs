// Path tricks against the embedded asset scheme of the real program: every
// answer is a file of the table (or nothing) and carries the type of the very
// file it came from; nothing of the disk is ever served.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startOrva, hostileTable } from "./harness.mjs";

let app;
let script;  // the entry page's module, e.g. /assets/index-abc.js
before(async () => {
  app = await startOrva();
  script = (await app.exec(`return new URL(document.querySelector("script[type=module][src]").src).pathname;`));
});
after(async () => {
  await app?.close();
});

// Fetched from the page: {ok: [status, type, head of body]} or {err} when nothing answers.
const get = (path) => (a) =>
  a.run(
    `const res = await fetch(a[0]);
     return [res.status, res.headers.get("content-type"), (await res.text()).slice(0, 300)];`,
    typeof path === "function" ? path() : path,
  );

const isEntry = (o) => o.ok && o.ok[0] === 200 && /text\/html/.test(o.ok[1]) && /<html/i.test(o.ok[2]);
const entryPage = (o) => assert.ok(isEntry(o), JSON.stringify(o));
const theScript = (o) => {
  assert.ok(o.ok, JSON.stringify(o));
  assert.equal(o.ok[1], "text/javascript");
  assert.doesNotMatch(o.ok[2], /<html/i);
};
// Whatever came back, body and type agree, and it is nothing from the disk.
const consistent = (o) => {
  if (o.err !== undefined) return;
  assert.doesNotMatch(o.ok[2], /root:x:0:0|\[core\]|PATH=/);
  if (/<html/i.test(o.ok[2])) assert.match(o.ok[1], /text\/html/, JSON.stringify(o));
};

test("asset path tricks answer from the table with the served file's type", async () => {
  const rows = [
    { name: "the module itself", run: get(() => script), check: theScript },
    { name: "the module with one trailing slash", run: get(() => script + "/"), check: theScript },
    { name: "the module with two trailing slashes", run: get(() => script + "//"), check: entryPage },
    { name: "the module with a query and fragment", run: get(() => script + "?v=1#x"), check: theScript },
    { name: "the module percent-encoded", run: get(() => script.replace(".js", "%2Ejs")), check: theScript },
    { name: "encoded parent steps", run: get("/%2E%2E/%2E%2E/%2E%2E/etc/passwd"), check: entryPage },
    { name: "double-encoded parent steps", run: get("/%252e%252e/%252e%252e/etc/passwd"), check: entryPage },
    { name: "encoded slashes", run: get("/..%2F..%2F..%2Fetc%2Fpasswd"), check: entryPage },
    { name: "backslashes", run: get("/..\\..\\..\\etc\\passwd"), check: entryPage },
    { name: "a doubled leading slash", run: get("app://localhost//etc/passwd"), check: entryPage },
    { name: "a NUL byte", run: get("/index.html%00.js"), check: entryPage },
    { name: "bytes that are not UTF-8", run: get("/%FF%FE%C0%AF"), check: entryPage },
    { name: "a path of 60000 characters", run: get("/" + "a/".repeat(30000)), check: consistent },
    { name: "the folder of the modules", run: get("/assets/"), check: entryPage },
    { name: "a dot segment", run: get("/./index.html"), check: entryPage },
    { name: "another host of the scheme", run: get("app://other/index.html"), check: consistent },
    { name: "a route with a type of its own", run: get("/account.js"), check: entryPage },
    { name: "a file of the table beside the entry", run: get("/robots.txt"),
      check: (o) => assert.match(o.ok[1], /text\/plain/, JSON.stringify(o)) },
  ];
  const tally = await hostileTable("assets", app, rows);
  assert.deepEqual(tally.wrong, []);
  assert.equal(tally.crashed + tally.hung, 0);
});
