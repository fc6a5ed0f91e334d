// The learn area: decks generated from a topic, the community marketplace and credentials.
import { badRequest, queryOf } from "./core.mjs";

const LEVELS = ["beginner", "intermediate", "advanced"];

/** The deck the service writes for a topic: `count` short cards that name it. */
export function generatedDeck(topic, count) {
  return {
    title: `${topic} basics`,
    questions: Array.from({ length: count }, (_, i) => ({
      id: `g${i + 1}`,
      kind: "short",
      prompt: `${topic}: fact ${i + 1}?`,
      answer: `answer ${i + 1}`,
      topic,
    })),
  };
}

function restoreLearn(main) {
  /** Community decks by id: {id, title, tag?, description?, questions, owner, install_count}. */
  main.marketplace = new Map();
  /** Every credential issued: {user, skill, level, score, evidence?}. */
  main.credentials = [];
  main.nextMarketplaceId = 1;
}

// Patterns are dropped on every reset: they are put back with the state.
function installPatterns(main) {
  main.routePattern("GET", /^\/marketplace\/decks\/([^/]+)$/, (req) => {
    const deck = main.marketplace.get(req.params[0]);
    if (!deck) return { status: 404, body: { error: "no such deck" } };
    deck.install_count += 1;
    return { status: 200, body: { title: deck.title, tag: deck.tag, questions: deck.questions } };
  });
  main.routePattern(
    "DELETE",
    /^\/marketplace\/decks\/([^/]+)$/,
    main.signedIn((req, user) => {
      const deck = main.marketplace.get(req.params[0]);
      if (!deck) return { status: 404, body: { error: "no such deck" } };
      if (deck.owner !== user) return { status: 403, body: { error: "not yours" } };
      main.marketplace.delete(deck.id);
      return { status: 204 };
    }),
  );
}

export function installLearn(main) {
  restoreLearn(main);
  installPatterns(main);
  main.onReset(() => {
    restoreLearn(main);
    installPatterns(main);
  });
  const json = (req) => /^application\/json/.test(req.headers["content-type"] ?? "");

  main.route(
    "POST",
    "/learn/generate-deck",
    main.signedIn((req) => {
      const { topic, count, level } = req.json ?? {};
      if (!json(req) || typeof topic !== "string" || topic.trim() === "" || topic !== topic.trim())
        return badRequest("topic required");
      if (![5, 10, 15, 20].includes(count) || !LEVELS.includes(level)) return badRequest("count and level required");
      return { status: 200, body: generatedDeck(topic, count) };
    }),
  );

  main.route("GET", "/marketplace/decks", (req) => {
    const q = (queryOf(req).get("q") ?? "").toLowerCase();
    const found = [...main.marketplace.values()].filter((d) => !q || d.title.toLowerCase().includes(q));
    return {
      status: 200,
      body: found.map(({ id, title, tag, description, install_count }) => ({
        id,
        title,
        tag,
        description,
        install_count,
      })),
    };
  });
  main.route(
    "POST",
    "/marketplace/decks",
    main.signedIn((req, user) => {
      const { title, questions, description } = req.json ?? {};
      if (!json(req) || typeof title !== "string" || title.trim() === "") return badRequest("title required");
      if (!Array.isArray(questions) || questions.length === 0) return badRequest("questions required");
      if (description !== undefined && (typeof description !== "string" || description.trim() === ""))
        return badRequest("description must be text");
      const id = `mk-${main.nextMarketplaceId++}`;
      main.marketplace.set(id, { id, title, description, questions, owner: user, install_count: 0 });
      return { status: 200, body: { id } };
    }),
  );
  main.route(
    "POST",
    "/credentials/issue",
    main.signedIn((req, user) => {
      const { skill, level, score, evidence } = req.json ?? {};
      if (!json(req) || typeof skill !== "string" || skill.trim() === "" || level !== "Mastered")
        return badRequest("skill and level required");
      if (typeof score !== "number" || score < 0 || score > 1) return badRequest("score must be 0 to 1");
      main.credentials.push({ user, skill, level, score, ...(evidence !== undefined ? { evidence } : {}) });
      return { status: 200, body: { vc: { id: `urn:vc:${main.credentials.length}` } } };
    }),
  );
}
