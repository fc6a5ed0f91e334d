// Offline payments between three simulated wallets: real P-256 keys, notes
// signed by the payer and held by the payee until reconciled against one
// shared ledger of settled notes. Nothing leaves the page.

export interface SimWallet {
  name: string;
  keys: CryptoKeyPair;
  balance: number;
  earmarked: number;
  counter: number;
  online: boolean;
  held: OfflineNote[];
}

export interface OfflineNote {
  from: string;
  to: string;
  amount: number;
  counter: number;
  nonce: string;
  ts: number;
  sig: string;
  verified: boolean;
}

/** One line of the event log: its message key and values, written out by the page. */
export interface LogEntry {
  key: string;
  values: Record<string, string | number>;
}

export interface SimState {
  wallets: SimWallet[];
  ledger: Set<string>;
  log: LogEntry[];
  /** Funds ("{from}#{counter}") that left a purse in a note and are neither settled nor returned. */
  debits: Map<string, number>;
}

export const LOAD_AMOUNT = 100;
export const PAY_AMOUNT = 50;
export const LOG_LENGTH = 12;
const KEY = { name: "ECDSA", namedCurve: "P-256" } as const;
const SIGN = { name: "ECDSA", hash: "SHA-256" } as const;

const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export function noteText(n: Pick<OfflineNote, "from" | "to" | "amount" | "counter" | "nonce" | "ts">): string {
  return `${n.from}|${n.to}|${n.amount}|${n.counter}|${n.nonce}|${n.ts}`;
}

/** Whether `note` was signed over its own text by the holder of `publicKey`; an error counts as no. */
export async function noteSignatureHolds(note: OfflineNote, publicKey: CryptoKey): Promise<boolean> {
  try {
    return await crypto.subtle.verify(SIGN, publicKey, fromBase64(note.sig), new TextEncoder().encode(noteText(note)));
  } catch {
    return false;
  }
}

export async function createSimulation(names: readonly [string, string, string]): Promise<SimState> {
  const wallets = await Promise.all(
    names.map(async (name, i) => ({
      name,
      keys: (await crypto.subtle.generateKey(KEY, true, ["sign", "verify"])) as CryptoKeyPair,
      balance: i === 0 ? 500 : 0,
      earmarked: 0,
      counter: 0,
      online: true,
      held: [],
    })),
  );
  return { wallets, ledger: new Set(), log: [], debits: new Map() };
}

function logged(state: SimState, key: string, values: LogEntry["values"]): SimState {
  return { ...state, log: [{ key, values }, ...state.log].slice(0, LOG_LENGTH) };
}

function replace(state: SimState, changed: SimWallet[]): SimState {
  return { ...state, wallets: state.wallets.map((w) => changed.find((c) => c.name === w.name) ?? w) };
}

const walletNamed = (state: SimState, name: string) => state.wallets.find((w) => w.name === name)!;

export function toggleOnline(state: SimState, name: string): SimState {
  const w = walletNamed(state, name);
  const next = replace(state, [{ ...w, online: !w.online }]);
  return logged(next, w.online ? "wentOffline" : "wentOnline", { name });
}

export function loadPurse(state: SimState, name: string): SimState {
  const w = walletNamed(state, name);
  if (!w.online || LOAD_AMOUNT > w.balance) return state;
  const next = replace(state, [{ ...w, balance: w.balance - LOAD_AMOUNT, earmarked: w.earmarked + LOAD_AMOUNT }]);
  return logged(next, "loadedPurse", { name, amount: LOAD_AMOUNT });
}

async function signNote(
  state: SimState,
  from: string,
  to: string,
  amount: number,
  reuseCounter: boolean,
): Promise<{ state: SimState; paid: boolean }> {
  const payer = walletNamed(state, from);
  // A note that reuses the counter spends the same funds again: the purse gave them up once.
  if (!(amount > 0) || (!reuseCounter && amount > payer.earmarked))
    return { state: logged(state, "amountExceeds", { name: from }), paid: false };
  const counter = reuseCounter ? payer.counter : payer.counter + 1;
  const nonce = base64(crypto.getRandomValues(new Uint8Array(6)));
  const unsigned = { from, to, amount, counter, nonce, ts: Date.now() };
  const signature = await crypto.subtle.sign(SIGN, payer.keys.privateKey, new TextEncoder().encode(noteText(unsigned)));
  const note: OfflineNote = { ...unsigned, sig: base64(new Uint8Array(signature)), verified: false };
  note.verified = await noteSignatureHolds(note, payer.keys.publicKey);
  const debit = reuseCounter ? 0 : amount;
  const debits = new Map(state.debits);
  if (!reuseCounter) debits.set(`${from}#${counter}`, amount);
  const payee = walletNamed(state, to);
  const next = replace(state, [
    { ...payer, earmarked: payer.earmarked - debit, counter },
    { ...payee, held: [note, ...payee.held] },
  ]);
  const values = { from, to, amount, counter, reused: reuseCounter ? 1 : 0, sig: note.verified ? 1 : 0 };
  return { state: logged({ ...next, debits }, "signedOffline", values), paid: true };
}

export async function payOffline(state: SimState, from: string, to: string, amount: number): Promise<SimState> {
  return (await signNote(state, from, to, amount, false)).state;
}

/** Pays the first two other wallets the same funds: the second note reuses the first one's counter. */
export async function doubleSpend(state: SimState, from: string): Promise<SimState> {
  const others = state.wallets.filter((w) => w.name !== from);
  if (others.length < 2) return state;
  const first = await signNote(state, from, others[0]!.name, PAY_AMOUNT, false);
  if (!first.paid) return first.state;
  return (await signNote(first.state, from, others[1]!.name, PAY_AMOUNT, true)).state;
}

/**
 * Settles what `name` holds against the shared ledger, newest first. Each note's signature is
 * checked again here over the note as it stands, with its payer's public key: a note changed
 * after signing is refused, and the funds it carried go back to the payer's purse once (after which
 * no copy can settle them). A double spend's copy is refused and returns nothing: its funds
 * left the purse once, with the note that settled.
 */
export async function reconcile(state: SimState, name: string): Promise<SimState> {
  const w = walletNamed(state, name);
  if (!w.online) return logged(state, "mustBeOnline", { name });
  let next = state;
  const ledger = new Set(state.ledger);
  let total = 0;
  const refunds = new Map<string, number>();
  const debits = new Map(state.debits);
  for (const note of w.held) {
    const payer = state.wallets.find((p) => p.name === note.from);
    const holds = note.verified && payer !== undefined && (await noteSignatureHolds(note, payer.keys.publicKey));
    const key = `${note.from}#${note.counter}`;
    if (!holds) {
      next = logged(next, "rejectedBadSig", { amount: note.amount, from: note.from });
    } else if (ledger.has(key)) {
      next = logged(next, "rejectedDoubleSpend", { amount: note.amount, from: note.from, counter: note.counter });
    } else {
      ledger.add(key);
      debits.delete(key);
      total += note.amount;
      next = logged(next, "settled", { amount: note.amount, from: note.from, counter: note.counter });
      continue;
    }
    const debit = holds ? undefined : debits.get(key);
    if (payer && debit !== undefined) {
      refunds.set(payer.name, (refunds.get(payer.name) ?? 0) + debit);
      debits.delete(key);
      ledger.add(key);
    }
  }
  next = replace(next, [{ ...walletNamed(next, name), balance: w.balance + total, held: [] }]);
  next = replace(
    next,
    [...refunds].map(([payer, amount]) => {
      const p = walletNamed(next, payer);
      return { ...p, earmarked: p.earmarked + amount };
    }),
  );
  return { ...next, ledger, debits };
}
