// What the wallet page makes of the service's answers.
import { runWalletChallenge, SETUP_INCOMPLETE, type WalletChallenge } from "./wallet-sdk.ts";

export interface CircleProvision extends WalletChallenge {
  enabled?: boolean;
  address?: string;
  blockchain?: string;
}

export interface CircleTransaction {
  id: string;
  direction?: string;
  usdc?: number;
  created_at?: string;
  state?: string;
}

export interface CircleSummary {
  usdc?: number;
  transactions?: CircleTransaction[];
}

export type WalletView = "loading" | "waitlist" | "setup" | "ready";

export function walletStateOf(provision: CircleProvision | null | undefined): Exclude<WalletView, "loading"> {
  if (!provision || provision.enabled !== true) return "waitlist";
  if (provision.address) return "ready";
  if (provision.challengeId) return "setup";
  return "waitlist";
}

function chainOf(blockchain: string | undefined, names: [string[], string][], otherwise: string | null): string {
  const id = (blockchain ?? "").toUpperCase();
  for (const [starts, name] of names) if (starts.some((s) => id.startsWith(s))) return name;
  return otherwise ?? (blockchain || "Base");
}

export function chainLabel(blockchain: string | undefined): string {
  return chainOf(
    blockchain,
    [
      [["BASE"], "Base"],
      [["ETH"], "Ethereum"],
      [["MATIC", "POLY"], "Polygon"],
      [["SOL"], "Solana"],
    ],
    null,
  );
}

export function onrampNetwork(blockchain: string | undefined): string {
  return chainOf(
    blockchain,
    [
      [["BASE"], "base"],
      [["MATIC", "POLY"], "polygon"],
      [["SOL"], "solana"],
      [["ETH"], "ethereum"],
    ],
    "base",
  );
}

export const PROVISION_ASKS = 10;
export const PROVISION_PAUSE_MS = 1500;

/**
 * Creating the wallet: the challenge of the current answer, then the service asked again (up to
 * ten times, 1.5 s apart) until the wallet has an address. Each answer goes to `onAnswer`.
 */
export async function createWallet(
  provision: CircleProvision,
  ask: () => Promise<CircleProvision>,
  onAnswer: (answer: CircleProvision) => void,
  run: (challenge: WalletChallenge) => Promise<void> = runWalletChallenge,
): Promise<void> {
  await run(provision);
  for (let i = 0; i < PROVISION_ASKS; i++) {
    if (i > 0) await new Promise((r) => setTimeout(r, PROVISION_PAUSE_MS));
    const answer = await ask();
    onAnswer(answer);
    if (walletStateOf(answer) === "ready") return;
  }
  throw new Error(SETUP_INCOMPLETE);
}
