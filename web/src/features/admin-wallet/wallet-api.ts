// The console's own wallet on the main service ("/wallet" paths, sent as written).
import { ApiError, apiGet, apiPost } from "../../lib/api-client.ts";
import { toMicroUsdc } from "./money.ts";

export interface FiatWallet {
  currency?: string;
  rate?: number;
  display?: number;
  self_custody_provisioned?: boolean;
  user_id?: string;
  name?: string;
  phone?: string;
}

export interface FiatTransaction {
  id: string;
  direction?: string;
  kind?: string;
  memo?: string | null;
  created_at?: string;
  display?: number;
}

export interface LookupReply {
  found?: boolean;
  user_id?: string;
  name?: string;
}

export async function loadWallet(): Promise<{ wallet: FiatWallet; transactions: FiatTransaction[] }> {
  const [wallet, list] = await Promise.all([
    apiGet<FiatWallet>("/wallet"),
    apiGet<{ transactions?: FiatTransaction[] }>("/wallet/transactions"),
  ]);
  return { wallet: wallet ?? {}, transactions: Array.isArray(list?.transactions) ? list.transactions : [] };
}

export const micro = (amount: number, wallet: FiatWallet) => toMicroUsdc(amount, wallet.rate || 1);

export const lookUpPhone = (phone: string) =>
  apiGet<LookupReply>(`/wallet/lookup?phone=${encodeURIComponent(phone.trim())}`);

export const post = (path: string, body: unknown) => apiPost(path, body);

export type Texts = (key: string, values?: Record<string, unknown>) => string;

/** A failed look-up as the panel says it. */
export function lookupFailure(e: unknown, t: Texts): string {
  return e instanceof ApiError ? t("lookupFailedStatus", { status: e.status }) : t("lookupFailedNetwork");
}

/** A failed send or cash-out; `insufficient` only where the service may say so. */
export function actionFailure(e: unknown, t: Texts, insufficient = false): string {
  if (!(e instanceof ApiError)) return t("failed");
  if (insufficient && e.body.toLowerCase().includes("insufficient")) return t("insufficientBalance");
  return t("failedStatus", { status: e.status });
}
