import {
  createSimulation,
  doubleSpend,
  loadPurse,
  payOffline,
  reconcile,
  toggleOnline,
  type SimState,
} from "./simulator.ts";

const NAMES = ["You", "Maya", "Theo"] as const;
const wallet = (s: SimState, name: string) => s.wallets.find((w) => w.name === name)!;
const money = (s: SimState) => s.wallets.reduce((sum, w) => sum + w.balance + w.earmarked, 0);
const keys = (s: SimState) => s.log.map((e) => e.key);

describe("the offline payments simulator", () => {
  it("pays offline and settles once reconciled", async () => {
    let s = await createSimulation(NAMES);
    s = loadPurse(s, "You");
    s = toggleOnline(s, "You");
    s = await payOffline(s, "You", "Maya", 50);
    expect(wallet(s, "You")).toMatchObject({ balance: 400, earmarked: 50, counter: 1 });
    expect(wallet(s, "Maya").held).toMatchObject([{ from: "You", to: "Maya", amount: 50, counter: 1, verified: true }]);
    expect(wallet(s, "Maya").held[0]!.nonce).toHaveLength(8);
    s = await reconcile(s, "Maya");
    expect(wallet(s, "Maya")).toMatchObject({ balance: 50, held: [] });
    expect(s.ledger.has("You#1")).toBe(true);
    expect(money(s)).toBe(500);
    expect(keys(s)).toEqual(["settled", "signedOffline", "wentOffline", "loadedPurse"]);
  });

  it("a double spend: both friends hold counter 1, the second to reconcile is refused, and no money appears", async () => {
    for (const first of ["Maya", "Theo"]) {
      let s = loadPurse(await createSimulation(NAMES), "You");
      const before = money(s);
      s = await doubleSpend(s, "You");
      expect(wallet(s, "You").earmarked).toBe(50); // the same funds, spent twice, left once
      expect(wallet(s, "Maya").held[0]!.counter).toBe(1);
      expect(wallet(s, "Theo").held[0]!.counter).toBe(1);
      expect(s.log[0]).toMatchObject({ key: "signedOffline", values: { to: "Theo", reused: 1 } });
      const second = first === "Maya" ? "Theo" : "Maya";
      s = await reconcile(s, first);
      s = await reconcile(s, second);
      expect(wallet(s, first).balance).toBe(50);
      expect(wallet(s, second).balance).toBe(0);
      expect(s.log[0]).toMatchObject({ key: "rejectedDoubleSpend", values: { counter: 1, from: "You" } });
      expect(money(s)).toBe(before);
    }
  });

  it("with $50 in the purse, the double spend makes its first note only when it can", async () => {
    let s = loadPurse(await createSimulation(NAMES), "You");
    s = await payOffline(s, "You", "Maya", 50);
    s = await doubleSpend(s, "You");
    s = await doubleSpend(s, "You");
    expect(s.log[0]).toMatchObject({ key: "amountExceeds", values: { name: "You" } });
    expect(wallet(s, "You").earmarked).toBe(0);
  });

  it("refuses a note whose amount was changed after signing, and gives its funds back to the payer once", async () => {
    let s = loadPurse(await createSimulation(NAMES), "You");
    s = await payOffline(s, "You", "Maya", 50);
    const before = money(s);
    const maya = wallet(s, "Maya");
    s = { ...s, wallets: s.wallets.map((w) => (w === maya ? { ...w, held: [{ ...w.held[0]!, amount: 500 }] } : w)) };
    s = await reconcile(s, "Maya");
    expect(s.log[0]).toMatchObject({ key: "rejectedBadSig", values: { amount: 500 } });
    expect(wallet(s, "Maya").balance).toBe(0);
    expect(wallet(s, "You").earmarked).toBe(100);
    expect(money(s)).toBe(before + 50); // the 50 held in the refused note is back in the purse
  });

  it("an offline wallet cannot reconcile; two notes to one friend both settle, the newer first", async () => {
    let s = loadPurse(await createSimulation(NAMES), "You");
    s = await payOffline(s, "You", "Theo", 50);
    s = await payOffline(s, "You", "Theo", 50);
    s = toggleOnline(s, "Theo");
    s = await reconcile(s, "Theo");
    expect(s.log[0]).toMatchObject({ key: "mustBeOnline", values: { name: "Theo" } });
    expect(wallet(s, "Theo").held).toHaveLength(2);
    s = await reconcile(toggleOnline(s, "Theo"), "Theo");
    expect(s.log.slice(0, 2).map((e) => e.values.counter)).toEqual([1, 2]);
    expect(wallet(s, "Theo").balance).toBe(100);
  });

  it("keeps the 12 newest log lines and refuses a purse load it cannot make", async () => {
    let s = await createSimulation(NAMES);
    for (let i = 0; i < 13; i++) s = toggleOnline(s, "Maya");
    expect(s.log).toHaveLength(12);
    expect(loadPurse(s, "Maya")).toBe(s);
  });
});
