// The wallet provider's web kit: it shows its own PIN screens and signs; the page
// hands it the credentials the service gave and waits for its callback. Loaded on
// first use only, by this one function, so no other page carries it.

export interface WalletChallenge {
  challengeId?: string;
  appId?: string;
  userToken?: string;
  encryptionKey?: string;
}

interface WalletSdkInstance {
  setAppSettings?(settings: { appId: string }): void;
  setAuthentication?(auth: { userToken: string; encryptionKey: string }): void;
  getDeviceId?(): Promise<unknown> | unknown;
  execute?(challengeId: string, callback: (error?: unknown, result?: unknown) => void): void;
}

type WalletSdkClass = new () => WalletSdkInstance;

export const CHALLENGE_FIELDS_MISSING = "Wallet challenge is missing required fields";
export const SDK_FAILED = "Wallet SDK failed to load";
export const SETUP_INCOMPLETE = "Wallet setup didn't complete";

/** The kit's module, fetched the first time a challenge runs. */
export function loadWalletSdk(): Promise<unknown> {
  return import("@circle-fin/w3s-pw-web-sdk");
}

function sdkClassOf(module: unknown): WalletSdkClass | null {
  const m = module as { W3SSdk?: unknown; default?: unknown } | null;
  const fallback = m?.default as { W3SSdk?: unknown } | undefined;
  const candidate = m?.W3SSdk ?? fallback?.W3SSdk ?? m?.default;
  return typeof candidate === "function" ? (candidate as WalletSdkClass) : null;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    const text = (error as { message: string }).message;
    if (text) return text;
  }
  return SETUP_INCOMPLETE;
}

/** Runs one challenge through the kit: its screens open, and this settles when its callback comes. */
export async function runWalletChallenge(challenge: WalletChallenge, load = loadWalletSdk): Promise<void> {
  const { challengeId, appId, userToken, encryptionKey } = challenge;
  if (!challengeId || !appId || !userToken || !encryptionKey) throw new Error(CHALLENGE_FIELDS_MISSING);
  let Sdk: WalletSdkClass | null;
  try {
    Sdk = sdkClassOf(await load());
  } catch {
    throw new Error(SDK_FAILED);
  }
  if (!Sdk) throw new Error(SDK_FAILED);
  const sdk = new Sdk();
  if (typeof sdk.execute !== "function") throw new Error(SDK_FAILED);
  sdk.setAppSettings?.({ appId });
  sdk.setAuthentication?.({ userToken, encryptionKey });
  await sdk.getDeviceId?.();
  await new Promise<void>((resolve, reject) => {
    sdk.execute!(challengeId, (error) => (error ? reject(new Error(messageOf(error))) : resolve()));
  });
}
