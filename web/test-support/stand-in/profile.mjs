// The profile area: skill names users typed themselves, offered to the service.
import { badRequest } from "./core.mjs";

export function installProfile(main) {
  /** Every suggested skill, in order: {user, name}. */
  main.suggestedSkills = [];
  main.onReset(() => {
    main.suggestedSkills = [];
  });
  main.route(
    "POST",
    "/skills/suggest",
    main.signedIn((req, user) => {
      const name = req.json?.name;
      if (typeof name !== "string" || name.trim() === "") return badRequest("name required");
      if (!/^application\/json/.test(req.headers["content-type"] ?? "")) return badRequest("json body required");
      main.suggestedSkills.push({ user, name });
      return { status: 200, body: { ok: true } };
    }),
  );
}
