// The auth area: token refresh (single use) and the admin gate's one endpoint.
export function installAuth(main) {
  main.route("POST", "/auth/refresh", (req) => {
    const token = req.json?.refresh_token;
    const user = typeof token === "string" ? main.refreshTokens.get(token) : undefined;
    if (!user) return { status: 401, body: { error: "invalid refresh token" } };
    main.refreshTokens.delete(token); // single use: a second presentation is refused
    return { status: 200, body: main.issueTokens({ user }) };
  });
  main.route("GET", "/admin/stats", () => ({ status: 200, body: { users: 1 } }));
}
