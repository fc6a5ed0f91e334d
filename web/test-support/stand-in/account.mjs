// The account area: the signed-in user's own record, usage events and push notices.
import { unauthorizedAnswer } from "./core.mjs";

export function installAccount(main) {
  /** What GET /user/me answers for a signed-in request. */
  main.account = { has_name: false, first_name: "", user_region: "" };
  main.route("GET", "/user/me", (req) =>
    main.sessionOf(req) ? { status: 200, body: main.account } : unauthorizedAnswer(),
  );
  main.route("POST", "/events", () => ({ status: 204 }));
  main.route("POST", "/push/notify", (req) => {
    const { body, endpoint } = req.json ?? {};
    if (typeof body !== "string" || typeof endpoint !== "string") {
      return { status: 400, body: { error: "body and endpoint required" } };
    }
    return { status: 200, body: { ok: true } };
  });
}
