// The memory area: context and conversation sync, the memory graph,
// extraction and reflection, the conversation store and documents, each
// kept for the bearer's user only.
import { badRequest, queryOf } from "./core.mjs";

function installMemoryRoutes(main) {
  const signedIn = (handler) => main.signedIn((req, user) => handler(req, main.memoryOf(user)));

  // Context entries per device and key; a pull answers every device's.
  main.route(
    "POST",
    "/sync/context",
    signedIn((req, m) => {
      const { device_id: device, entries } = req.json ?? {};
      if (typeof device !== "string" || !Array.isArray(entries)) return badRequest("device_id and entries required");
      for (const e of entries) {
        if (typeof e?.key !== "string" || typeof e?.value !== "string") return badRequest("entries need key and value");
      }
      for (const e of entries)
        m.context.set(`${device}\n${e.key}`, { key: e.key, value: e.value, updated_at: main.stamp() });
      return { status: 200, body: { ok: true } };
    }),
  );
  main.route(
    "GET",
    "/sync/context",
    signedIn((_req, m) => ({ status: 200, body: { entries: [...m.context.values()] } })),
  );

  // Turns in ascending turn_at; `since` is exclusive.
  main.route(
    "POST",
    "/sync/conversations",
    signedIn((req, m) => {
      const turns = req.json?.turns;
      if (!Array.isArray(turns)) return badRequest("turns required");
      for (const t of turns) {
        if (typeof t?.device_id !== "string" || typeof t?.turn_at !== "string")
          return badRequest("device_id and turn_at required");
      }
      for (const t of turns) {
        const at = m.turns.findIndex((s) => s.device_id === t.device_id && s.turn_at === t.turn_at);
        const turn = {
          device_id: t.device_id,
          turn_at: t.turn_at,
          user_message: String(t.user_message ?? ""),
          assistant_message: String(t.assistant_message ?? ""),
        };
        if (at >= 0) m.turns[at] = turn;
        else m.turns.push(turn);
      }
      m.turns.sort((a, b) => Date.parse(a.turn_at) - Date.parse(b.turn_at));
      return { status: 200, body: { accepted: turns.length } };
    }),
  );
  main.route(
    "GET",
    "/sync/conversations",
    signedIn((req, m) => {
      const query = queryOf(req);
      const since = query.get("since");
      const limit = Number(query.get("limit") ?? 200);
      const after = since === null ? -Infinity : Date.parse(since);
      return { status: 200, body: { turns: m.turns.filter((t) => Date.parse(t.turn_at) > after).slice(0, limit) } };
    }),
  );

  // The whole-graph exchange: the last push is what a pull answers.
  main.route(
    "POST",
    "/sync/context/push",
    signedIn((req, m) => {
      const { embeddings = [], entities = [], relationships = [] } = req.json ?? {};
      m.graph = { embeddings, entities, relationships };
      return { status: 200, body: { ok: true } };
    }),
  );
  main.route(
    "GET",
    "/sync/context/pull",
    signedIn((_req, m) => ({
      status: 200,
      body: m.graph ?? { embeddings: [], entities: [], relationships: [] },
    })),
  );

  // Extraction and reflection: nothing found unless a test scripts the answer.
  main.route(
    "POST",
    "/memory/extract",
    signedIn(() => ({ status: 200, body: { entities: [], relationships: [], deletions: [] } })),
  );
  main.route(
    "POST",
    "/memory/reflect",
    signedIn(() => ({ status: 200, body: { personaAddendum: "" } })),
  );

  // The conversation store.
  const findConversation = (m, id) => m.conversations.find((c) => c.id === id);
  const newConversation = (m, title) => {
    const c = { id: `conv-${m.nextId++}`, title: String(title ?? ""), created_at: main.stamp(), turns: [] };
    m.conversations.push(c);
    return c;
  };
  const summary = ({ turns: _turns, ...c }) => c;
  main.route(
    "GET",
    "/conversations",
    signedIn((req, m) => {
      const limit = Number(queryOf(req).get("limit") ?? 20);
      return { status: 200, body: { conversations: m.conversations.slice(-limit).reverse().map(summary) } };
    }),
  );
  main.route(
    "POST",
    "/conversations",
    signedIn((req, m) => ({ status: 200, body: summary(newConversation(m, req.json?.title)) })),
  );
  main.route(
    "POST",
    "/conversations/get-or-create",
    signedIn((req, m) => {
      const title = String(req.json?.title ?? "");
      return {
        status: 200,
        body: summary(m.conversations.find((c) => c.title === title) ?? newConversation(m, title)),
      };
    }),
  );
  main.routePattern(
    "GET",
    /^\/conversations\/([^/]+)\/turns$/,
    signedIn((req, m) => {
      const c = findConversation(m, req.params[0]);
      if (!c) return { status: 404, body: { error: "no such conversation" } };
      const query = queryOf(req);
      const after = query.get("after");
      let turns = after === null ? c.turns : c.turns.slice(c.turns.findIndex((t) => t.id === after) + 1);
      if (query.get("limit") !== null) turns = turns.slice(0, Number(query.get("limit")));
      return { status: 200, body: { turns } };
    }),
  );
  main.routePattern(
    "POST",
    /^\/conversations\/([^/]+)\/turns$/,
    signedIn((req, m) => {
      const c = findConversation(m, req.params[0]);
      if (!c) return { status: 404, body: { error: "no such conversation" } };
      const { role, content } = req.json ?? {};
      if (typeof role !== "string" || typeof content !== "string") return badRequest("role and content required");
      const turn = { id: `turn-${m.nextId++}`, role, content, created_at: main.stamp() };
      c.turns.push(turn);
      return { status: 200, body: turn };
    }),
  );

  // Documents: the server assigns ids.
  main.route(
    "GET",
    "/documents",
    signedIn((_req, m) => ({
      status: 200,
      body: m.documents.map(({ id, title, doc_type }) => ({ id, title, doc_type })),
    })),
  );
  main.route(
    "POST",
    "/documents",
    signedIn((req, m) => {
      const { title, doc_type, content, metadata } = req.json ?? {};
      if (typeof title !== "string" || typeof content !== "string") return badRequest("title and content required");
      const doc = {
        id: `srv-${m.nextId++}`,
        title,
        doc_type: doc_type ?? "document",
        content,
        created_at: main.stamp(),
        ...(metadata && typeof metadata === "object" ? { metadata } : {}),
      };
      m.documents.push(doc);
      return { status: 200, body: { id: doc.id } };
    }),
  );
  main.routePattern(
    "GET",
    /^\/documents\/([^/]+)$/,
    signedIn((req, m) => {
      const doc = m.documents.find((d) => d.id === req.params[0]);
      return doc ? { status: 200, body: doc } : { status: 404, body: { error: "no such document" } };
    }),
  );
}

export function installMemory(main) {
  main.memory = new Map(); // user -> what the memory endpoints keep
  /** The memory kept for one user (created empty on first use). */
  main.memoryOf = (user) => {
    let m = main.memory.get(user);
    if (!m) {
      m = { context: new Map(), turns: [], graph: null, conversations: [], documents: [], nextId: 1 };
      main.memory.set(user, m);
    }
    return m;
  };
  installMemoryRoutes(main);
  // A test's own answers for the memory endpoints end with the test.
  main.onReset(() => {
    main.memory.clear();
    installMemoryRoutes(main);
  });
}
