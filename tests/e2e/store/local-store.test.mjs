// The local store in the real program: the page's own store code, injected
// into the shell's page, over the real bridge and the shell's SQL service.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startOrva, freshHome } from "../harness.mjs";
import { storeBundle } from "./bundle.mjs";

const token = (claims) =>
  [{ alg: "HS256", typ: "JWT" }, claims]
    .map((part) => Buffer.from(JSON.stringify(part)).toString("base64url"))
    .join(".") + ".c2ln";

let code;
let home;
let app;

// Starts (or restarts) the program on the same home and loads the store into its page.
async function start() {
  app = await startOrva({ home: { ...home, remove: () => {} } });
  const r = await app.run(`${code}\n;return typeof window.__orvaStore;`);
  assert.deepEqual(r, { ok: "object" });
}

const inPage = async (body, ...args) => {
  const r = await app.run(`const s = window.__orvaStore; ${body}`, ...args);
  if (r.err) throw new Error(r.err);
  return r.ok;
};

before(async () => {
  code = await storeBundle();
  home = freshHome();
  await start();
});
after(async () => {
  await app?.close();
  home?.remove();
});

test("metadata and data-access switches", async () => {
  const r = await inPage(`
    const before = await s.getMetadata("user_name");
    await s.setMetadata("user_name", "Ada");
    await s.setDataAccess("screen", false);
    return [before, await s.getMetadata("user_name"), await s.getDataAccess()];`);
  assert.deepEqual(r, ["", "Ada", { calendar: true, reminders: true, email: true, clipboard: true, screen: false }]);
});

test("turns and documents are sealed in orva.db and read back after a refresh and a restart", async () => {
  const written = await inPage(
    `await s.sealing.deriveSealingKey(a[0]);
     const id = await s.addConversation("tab-1", "my sister is Mia", "noted");
     await s.saveEmbedding(id, "my sister is Mia", [0.5, 1]);
     const doc = await s.documents.saveDocument({ title: "Memo", content: "# Mia" });
     const db = await window.__SHELL__.invoke("plugin:sql|load", { db: "sqlite:orva.db" });
     const raw = await window.__SHELL__.invoke("plugin:sql|select", {
       db, query: "SELECT user_message, typeof(created_at) AS t FROM conversations", values: [] });
     await s.sealing.deriveSealingKey(a[1]);
     return { doc, raw, turns: (await s.listConversations()).map((t) => t.userMessage) };`,
    token({ sub: "user-1", exp: 1000 }),
    token({ sub: "user-1", exp: 9000, iat: 5000 }),
  );
  assert.equal(written.raw.length, 1);
  assert.match(written.raw[0].user_message, /^enc1:[A-Za-z0-9+/]{16}\./);
  assert.equal(written.raw[0].t, "integer");
  assert.deepEqual(written.turns, ["my sister is Mia"]);

  await app.close();
  await start();
  const again = await inPage(
    `const locked = (await s.listConversations()).map((t) => t.userMessage);
     await s.sealing.deriveSealingKey(a[0]);
     return {
       locked,
       turns: (await s.recentConversations()).map((t) => [t.userMessage, t.assistantMessage]),
       embeddings: (await s.allEmbeddings()).map((e) => [e.text, e.vector]),
       doc: (await s.documents.getDocument(a[1]))?.content,
       name: await s.getMetadata("user_name"),
     };`,
    token({ sub: "user-1", exp: 20000 }),
    written.doc,
  );
  assert.deepEqual(again, {
    locked: [""],
    turns: [["my sister is Mia", "noted"]],
    embeddings: [["my sister is Mia", [0.5, 1]]],
    doc: "# Mia",
    name: "Ada",
  });
});

test("the graph operations over the real service", async () => {
  const r = await inPage(`
    await s.upsertEntity({ id: "a", type: "person", name: "Mia", confidence: 0.75 });
    await s.upsertEntity({ id: "b", type: "place", name: "Lyon", confidence: 1 });
    await s.addRelationship("a", "b", "lives_in");
    await s.addRelationship("a", "b", "lives_in", 2);
    await s.addRelationship("b", "b", "self", 0.5);
    return {
      top: (await s.topEntities()).map((e) => [e.id, e.confidence]),
      weights: (await s.allRelationships()).map((x) => [x.key, x.weight]).sort(),
      count: await s.countConversations(),
    };`);
  assert.deepEqual(r, {
    top: [["b", 1], ["a", 0.75]],
    weights: [["a||b||lives_in", 3], ["b||b||self", 0.5]],
    count: 1,
  });
});
