import { chainLabel, createWallet, onrampNetwork, walletStateOf, type CircleProvision } from "./wallet-state.ts";
import { runWalletChallenge } from "./wallet-sdk.ts";

describe("wallet view state", () => {
  it.each([
    [null, "waitlist"],
    [{}, "waitlist"],
    [{ enabled: false, address: "0xabc" }, "waitlist"],
    [{ enabled: true }, "waitlist"],
    [{ enabled: true, challengeId: "c1" }, "setup"],
    [{ enabled: true, challengeId: "c1", address: "0xabc" }, "ready"],
    [{ enabled: "true", address: "0xabc" }, "waitlist"],
  ])("%j shows %s", (provision, view) => {
    expect(walletStateOf(provision as CircleProvision)).toBe(view);
  });

  it.each([
    ["BASE-SEPOLIA", "Base", "base"],
    ["MATIC-AMOY", "Polygon", "polygon"],
    ["poly", "Polygon", "polygon"],
    ["ETH-SEPOLIA", "Ethereum", "ethereum"],
    ["SOL-DEVNET", "Solana", "solana"],
    ["AVAX", "AVAX", "base"],
    ["", "Base", "base"],
    [undefined, "Base", "base"],
  ])("chain %j is %s, on-ramp network %s", (blockchain, label, network) => {
    expect(chainLabel(blockchain)).toBe(label);
    expect(onrampNetwork(blockchain)).toBe(network);
  });
});

const CHALLENGE = { challengeId: "ch-1", appId: "app-1", userToken: "tok-1", encryptionKey: "key-1" };

/** A stand-in of the kit's module that records what it was handed and answers the callback as told. */
function fakeSdk(callbackError?: unknown) {
  const calls: unknown[][] = [];
  class W3SSdk {
    setAppSettings(s: unknown) {
      calls.push(["setAppSettings", s]);
    }
    setAuthentication(a: unknown) {
      calls.push(["setAuthentication", a]);
    }
    async getDeviceId() {
      calls.push(["getDeviceId"]);
      return "device-1";
    }
    execute(id: string, cb: (e?: unknown) => void) {
      calls.push(["execute", id]);
      queueMicrotask(() => cb(callbackError));
    }
  }
  return { calls, module: { W3SSdk } };
}

describe("wallet challenges through the kit", () => {
  it("hands the kit its settings, then the user's credentials, then the challenge", async () => {
    const sdk = fakeSdk();
    await runWalletChallenge(CHALLENGE, async () => sdk.module);
    expect(sdk.calls).toEqual([
      ["setAppSettings", { appId: "app-1" }],
      ["setAuthentication", { userToken: "tok-1", encryptionKey: "key-1" }],
      ["getDeviceId"],
      ["execute", "ch-1"],
    ]);
  });

  it("takes the class from a default export as well", async () => {
    const sdk = fakeSdk();
    await runWalletChallenge(CHALLENGE, async () => ({ default: sdk.module.W3SSdk }));
    await runWalletChallenge(CHALLENGE, async () => ({ default: { W3SSdk: sdk.module.W3SSdk } }));
    expect(sdk.calls.filter((c) => c[0] === "execute")).toHaveLength(2);
  });

  it.each([
    [
      "a missing field",
      { ...CHALLENGE, encryptionKey: "" },
      async () => fakeSdk().module,
      "Wallet challenge is missing required fields",
    ],
    ["a module without the class", CHALLENGE, async () => ({}), "Wallet SDK failed to load"],
    ["a class without execute", CHALLENGE, async () => ({ W3SSdk: class {} }), "Wallet SDK failed to load"],
    ["a module that does not load", CHALLENGE, () => Promise.reject(new Error("chunk")), "Wallet SDK failed to load"],
    [
      "the callback's error",
      CHALLENGE,
      async () => fakeSdk({ code: 155701, message: "User cancelled" }).module,
      "User cancelled",
    ],
    [
      "the callback's error without text",
      CHALLENGE,
      async () => fakeSdk({ code: 1 }).module,
      "Wallet setup didn't complete",
    ],
  ])("fails on %s", async (_case, challenge, load, message) => {
    await expect(runWalletChallenge(challenge, load)).rejects.toThrow(message);
  });

  it("loads nothing when the fields are missing", async () => {
    const load = vi.fn(async () => fakeSdk().module);
    await expect(runWalletChallenge({ challengeId: "c" }, load)).rejects.toThrow();
    expect(load).not.toHaveBeenCalled();
  });
});

describe("creating the wallet", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks again 1.5 s apart and stops at the first answer with an address", async () => {
    const answers: CircleProvision[] = [
      { enabled: true, challengeId: "c" },
      { enabled: true, challengeId: "c" },
      { enabled: true, address: "0xabc" },
    ];
    const asked: number[] = [];
    const start = Date.now();
    const ask = vi.fn(async () => {
      asked.push(Date.now() - start);
      return answers.shift()!;
    });
    const seen: CircleProvision[] = [];
    const done = createWallet(
      CHALLENGE,
      ask,
      (a) => seen.push(a),
      async () => {},
    );
    await vi.runAllTimersAsync();
    await done;
    expect(asked).toEqual([0, 1500, 3000]);
    expect(seen.at(-1)).toEqual({ enabled: true, address: "0xabc" });
  });

  it("gives up after ten asks, the last 13.5 s after the first", async () => {
    const asked: number[] = [];
    const start = Date.now();
    const ask = async () => {
      asked.push(Date.now() - start);
      return { enabled: true, challengeId: "c" };
    };
    const done = createWallet(
      CHALLENGE,
      ask,
      () => {},
      async () => {},
    );
    const settled = expect(done).rejects.toThrow("Wallet setup didn't complete");
    await vi.runAllTimersAsync();
    await settled;
    expect(asked).toHaveLength(10);
    expect(asked.at(-1)).toBe(13500);
  });

  it("asks nothing when the challenge fails", async () => {
    const ask = vi.fn();
    await expect(
      createWallet(
        CHALLENGE,
        ask,
        () => {},
        async () => Promise.reject(new Error("User cancelled")),
      ),
    ).rejects.toThrow("User cancelled");
    expect(ask).not.toHaveBeenCalled();
  });
});
