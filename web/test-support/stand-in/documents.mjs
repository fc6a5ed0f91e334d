// The documents area: Markdown written by the service from a topic and a document type.
import { badRequest } from "./core.mjs";

/** The Markdown the service writes; it names the topic and the type it was asked for. */
export function generatedMarkdown(topic, type) {
  return `# ${topic}\n\nA ${type.replace(/_/g, " ")} about ${topic}.`;
}

export function installDocuments(main) {
  main.route(
    "POST",
    "/generate-document",
    main.signedIn((req) => {
      if (!/^application\/json/.test(req.headers["content-type"] ?? "")) return badRequest("json body required");
      const { topic, type } = req.json ?? {};
      if (typeof topic !== "string" || topic.trim() === "" || topic !== topic.trim())
        return badRequest("topic required");
      if (typeof type !== "string" || type === "") return badRequest("type required");
      return { status: 200, body: { markdown: generatedMarkdown(topic, type) } };
    }),
  );
}
