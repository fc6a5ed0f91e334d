// The sister identity service: sign-in exchange, its own users and permits.
import { randomBytes } from "node:crypto";
import { Service } from "./core.mjs";

export class VelmiService extends Service {
  constructor() {
    super("velmi");
    this.route("POST", "/auth/firebase-login", (req) =>
      typeof req.json?.token === "string" && req.json.token
        ? {
            status: 200,
            body: { token: `velmi-${randomBytes(8).toString("hex")}`, user: { first_name: req.json.firstName ?? "" } },
          }
        : { status: 400, body: { error: "missing id token" } },
    );
    const echo = (req) => ({ status: 200, body: { path: req.path, authorized: Boolean(req.headers.authorization) } });
    this.route("GET", "/users/me", echo);
    this.route("POST", "/permits", echo);
    this.route("GET", "/permits/applications", echo);
  }
}
