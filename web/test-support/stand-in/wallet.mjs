// The wallet area: the provider-kit wallet of the wallet page (provisioning, the
// set-up and transfer challenges that the kit completes, summary, on-ramp), the
// identity tab's credentials and connections, the waitlist, and the console's
// account-based wallet ("/wallet": balance, look-up, transfer, deposit,
// withdraw, disburse). Every request is checked for what the page must send.
import { randomBytes } from "node:crypto";
import { badRequest, queryOf } from "./core.mjs";

const id = (prefix) => `${prefix}-${randomBytes(6).toString("hex")}`;
const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const DECIMAL = /^\d+(\.\d+)?$/;

function freshWallet() {
  return {
    /** user -> { enabled, blockchain, address, readyAfter, usdc, transactions } */
    circle: new Map(),
    /** challenge id -> { user, appId, userToken, encryptionKey, kind, transfer, done } */
    challenges: new Map(),
    /** user -> credentials; vc_id -> verify answer */
    credentials: new Map(),
    verifyAnswers: new Map(),
    /** user -> connections, newest first */
    connections: new Map(),
    waitlist: [],
    /** user -> console wallet { currency, rate, micro, name, phone, transactions } */
    accounts: new Map(),
    /** phone -> user */
    phones: new Map(),
    /** Whether the on-ramp hands out an address. */
    onrampOpen: true,
  };
}

export function installWallet(main) {
  main.wallet = freshWallet();
  const w = () => main.wallet;

  /** Lets the user provision a provider wallet; its address appears `readyAfter` provisions after the set-up. */
  main.enableCashWallet = (user, { blockchain = "BASE-SEPOLIA", readyAfter = 0, usdc = 0, address } = {}) => {
    const wallet = {
      enabled: true,
      blockchain,
      address: address ?? null,
      readyAfter,
      usdc,
      transactions: [],
      setUp: !!address,
    };
    w().circle.set(user, wallet);
    return wallet;
  };
  /** The console wallet of a user. */
  main.consoleWallet = (user, fields = {}) => {
    let a = w().accounts.get(user);
    if (!a) {
      a = { currency: "XCD", rate: 2.7, micro: 0, name: null, phone: null, transactions: [], ...fields };
      w().accounts.set(user, a);
      if (a.phone) w().phones.set(a.phone, user);
    }
    return a;
  };

  const challenge = (user, kind, transfer) => {
    const c = {
      user,
      kind,
      transfer,
      appId: "app-stand-in",
      userToken: id("ut"),
      encryptionKey: id("ek"),
      done: false,
    };
    const challengeId = id("ch");
    w().challenges.set(challengeId, c);
    return { challengeId, appId: c.appId, userToken: c.userToken, encryptionKey: c.encryptionKey };
  };

  main.route(
    "POST",
    "/wallet/circle/provision",
    main.signedIn((_req, user) => {
      const wallet = w().circle.get(user);
      if (!wallet) return { status: 200, body: { enabled: false } };
      if (wallet.setUp && !wallet.address) {
        if (wallet.readyAfter > 0) wallet.readyAfter -= 1;
        else wallet.address = `0x${randomBytes(20).toString("hex")}`;
      }
      if (wallet.address)
        return { status: 200, body: { enabled: true, address: wallet.address, blockchain: wallet.blockchain } };
      return { status: 200, body: { enabled: true, blockchain: wallet.blockchain, ...challenge(user, "setup") } };
    }),
  );

  // What the provider's kit does once the user confirmed with the PIN: only with the
  // credentials issued for that challenge, once.
  main.route("POST", "/circle-kit/execute", (req) => {
    const { challengeId, appId, userToken, encryptionKey } = req.json ?? {};
    const c = w().challenges.get(challengeId);
    if (!c || c.done) return badRequest("unknown challenge");
    if (c.appId !== appId || c.userToken !== userToken || c.encryptionKey !== encryptionKey)
      return badRequest("credentials do not match the challenge");
    c.done = true;
    const wallet = w().circle.get(c.user);
    if (c.kind === "setup") wallet.setUp = true;
    if (c.kind === "transfer") {
      const amount = Number(c.transfer.amount);
      if (amount > wallet.usdc) return badRequest("insufficient funds");
      wallet.usdc -= amount;
      wallet.transactions.unshift({
        id: id("tx"),
        direction: "out",
        usdc: -amount,
        created_at: main.stamp(),
        to: c.transfer.to,
      });
    }
    return { status: 200, body: { ok: true } };
  });

  main.route(
    "GET",
    "/wallet/circle/summary",
    main.signedIn((_req, user) => {
      const wallet = w().circle.get(user);
      if (!wallet?.address) return { status: 404, body: { error: "no wallet" } };
      return { status: 200, body: { usdc: wallet.usdc, transactions: wallet.transactions } };
    }),
  );

  main.route(
    "POST",
    "/wallet/circle/transfer",
    main.signedIn((req, user) => {
      const wallet = w().circle.get(user);
      if (!wallet?.address) return { status: 200, body: { enabled: false } };
      const { to, amount } = req.json ?? {};
      if (typeof to !== "string" || !ADDRESS.test(to)) return badRequest("bad recipient");
      if (typeof amount !== "string" || !DECIMAL.test(amount) || !(Number(amount) > 0)) return badRequest("bad amount");
      return { status: 200, body: { enabled: true, ...challenge(user, "transfer", { to, amount }) } };
    }),
  );

  main.route(
    "POST",
    "/wallet/onramp/session",
    main.signedIn((req, user) => {
      const wallet = w().circle.get(user);
      const { wallet_address: address, network } = req.json ?? {};
      if (!wallet?.address || address !== wallet.address) return badRequest("not your wallet");
      if (typeof network !== "string" || network === "") return badRequest("no network");
      if (!w().onrampOpen) return { status: 200, body: {} };
      return { status: 200, body: { redirect_url: `${main.url}/onramp?${new URLSearchParams({ address, network })}` } };
    }),
  );
  main.route("GET", "/onramp", () => ({
    status: 200,
    headers: { "Content-Type": "text/html; charset=utf-8" },
    body: '<!doctype html><html lang="en"><title>On-ramp</title><main><h1>On-ramp</h1></main></html>',
  }));

  // Identity: credentials, their verification, connections.
  main.addCredential = (user, credential, verifyAnswer = { status: "valid" }) => {
    const list = w().credentials.get(user) ?? [];
    list.push(credential);
    w().credentials.set(user, list);
    w().verifyAnswers.set(credential.vc_id, verifyAnswer);
  };
  main.connectionsOfUser = (user) => {
    let list = w().connections.get(user);
    if (!list) w().connections.set(user, (list = []));
    return list;
  };
  main.route(
    "GET",
    "/identity/credentials",
    main.signedIn((_req, user) => ({ status: 200, body: w().credentials.get(user) ?? [] })),
  );
  main.route(
    "GET",
    "/wallet/connections",
    main.signedIn((_req, user) => ({ status: 200, body: main.connectionsOfUser(user) })),
  );
  main.route(
    "POST",
    "/wallet/connections",
    main.signedIn((req, user) => {
      const { name, handle, verified } = req.json ?? {};
      if (typeof name !== "string" || name === "") return badRequest("name required");
      if (verified !== false) return badRequest("a page cannot verify a connection");
      // The service vouches for a handle that is one of its own users.
      const known = typeof handle === "string" && (main.users.has(handle) || w().accounts.has(handle));
      const connection = { id: id("conn"), name, handle: handle ?? null, verified: known };
      main.connectionsOfUser(user).unshift(connection);
      return { status: 200, body: connection };
    }),
  );

  const installPatterns = () => {
    main.routePattern(
      "GET",
      /^\/identity\/credentials\/([^/]+)\/verify$/,
      main.signedIn((req, user) => {
        const owned = (w().credentials.get(user) ?? []).some((c) => c.vc_id === req.params[0]);
        if (!owned) return { status: 404, body: { error: "unknown credential" } };
        return { status: 200, body: w().verifyAnswers.get(req.params[0]) };
      }),
    );
    main.routePattern(
      "DELETE",
      /^\/wallet\/connections\/([^/]+)$/,
      main.signedIn((req, user) => {
        const list = main.connectionsOfUser(user);
        const at = list.findIndex((c) => c.id === req.params[0]);
        if (at < 0) return { status: 404, body: { error: "unknown connection" } };
        list.splice(at, 1);
        return { status: 200, body: { ok: true } };
      }),
    );
  };
  installPatterns();
  main.onReset(() => {
    main.wallet = freshWallet();
    installPatterns();
  });

  main.route("POST", "/wallet/waitlist", (req) => {
    const { email, region } = req.json ?? {};
    if (typeof email !== "string" || !email.includes("@") || email !== email.trim()) return badRequest("bad email");
    // The country's name, not its code.
    if (typeof region !== "string" || region.length < 3) return badRequest("bad region");
    w().waitlist.push({ email, region });
    return { status: 200, body: { ok: true } };
  });

  // The console's account-based wallet: amounts in millionths of a USDC, whole numbers.
  const consoleSignedIn = (handler) =>
    main.signedIn((req, user, session) => handler(req, main.consoleWallet(user), user, session));
  const view = (a, user) => ({
    currency: a.currency,
    rate: a.rate,
    display: (a.micro / 1e6) * (a.rate ?? 1),
    self_custody_provisioned: false,
    user_id: user,
    ...(a.name ? { name: a.name } : {}),
    ...(a.phone ? { phone: a.phone } : {}),
  });
  const microOf = (value) => (Number.isInteger(value) && value > 0 ? value : null);
  const record = (a, direction, kind, micro, memo = null) =>
    a.transactions.unshift({
      id: id("ftx"),
      direction,
      kind,
      memo,
      created_at: main.stamp(),
      display: (micro / 1e6) * (a.rate ?? 1),
    });
  main.route(
    "GET",
    "/wallet",
    consoleSignedIn((_req, a, user) => ({ status: 200, body: view(a, user) })),
  );
  main.route(
    "GET",
    "/wallet/transactions",
    consoleSignedIn((_req, a) => ({ status: 200, body: { transactions: a.transactions } })),
  );
  main.route(
    "GET",
    "/wallet/lookup",
    main.signedIn((req) => {
      const user = w().phones.get(queryOf(req).get("phone") ?? "");
      if (!user) return { status: 200, body: { found: false } };
      const a = w().accounts.get(user);
      return { status: 200, body: { found: true, user_id: user, ...(a?.name ? { name: a.name } : {}) } };
    }),
  );
  main.route(
    "POST",
    "/wallet/transfer",
    consoleSignedIn((req, a) => {
      const { to_user_id: to, amount_usdc: amount, memo } = req.json ?? {};
      const micro = microOf(amount);
      if (typeof to !== "string" || !w().accounts.has(to) || micro === null || memo !== null)
        return badRequest("bad transfer");
      if (micro > a.micro) return { status: 400, body: { error: "insufficient balance" } };
      const b = w().accounts.get(to);
      a.micro -= micro;
      b.micro += micro;
      record(a, "out", "transfer_out", micro);
      record(b, "in", "transfer_in", micro);
      return { status: 200, body: { ok: true } };
    }),
  );
  main.route(
    "POST",
    "/wallet/deposit",
    consoleSignedIn((req, a) => {
      const { amount_usdc: amount, source, ...rest } = req.json ?? {};
      const micro = microOf(amount);
      // Nothing of the card travels: the request names the source only.
      if (micro === null || !["card", "bank"].includes(source) || Object.keys(rest).length > 0)
        return badRequest("bad deposit");
      a.micro += micro;
      record(a, "in", `${source}_deposit`, micro);
      return { status: 200, body: { ok: true } };
    }),
  );
  main.route(
    "POST",
    "/wallet/withdraw",
    consoleSignedIn((req, a) => {
      const { amount_usdc: amount, bank_account: account, bank_name: bank } = req.json ?? {};
      const micro = microOf(amount);
      if (micro === null || typeof account !== "string" || account.replace(/\D/g, "").length < 4)
        return badRequest("bad withdrawal");
      if (micro > a.micro) return { status: 400, body: { error: "insufficient balance" } };
      a.micro -= micro;
      record(a, "out", "withdrawal", micro, bank ?? null);
      return { status: 200, body: a.rail ? { rail: a.rail, eta: a.eta } : {} };
    }),
  );
  main.route(
    "POST",
    "/wallet/disburse",
    consoleSignedIn((req, _a, _user, session) => {
      if (!session.admin) return { status: 403, body: { error: "forbidden" } };
      const { to_user_id: to, amount_usdc: amount, memo } = req.json ?? {};
      const micro = microOf(amount);
      if (typeof to !== "string" || !w().accounts.has(to) || micro === null || memo !== "Government disbursement")
        return badRequest("bad disbursement");
      const b = w().accounts.get(to);
      b.micro += micro;
      record(b, "in", "disbursement", micro, memo);
      return { status: 200, body: { ok: true } };
    }),
  );
}
