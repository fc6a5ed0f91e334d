// The console wallet's money: local-currency amounts over USDC, banks and cards.

export const CURRENCY_SYMBOLS: Readonly<Record<string, string>> = { EUR: "€", GBP: "£", JPY: "¥", NGN: "₦" };

export function currencySymbol(currency: string | undefined): string {
  return (currency && CURRENCY_SYMBOLS[currency]) || "$";
}

/** Local units to millionths of a USDC, at `rate` local units per USDC. */
export function toMicroUsdc(amount: number, rate: number): number {
  return Math.round((amount / rate) * 1_000_000);
}

export interface Bank {
  prefix: string;
  name: string;
  routing: string;
}

export const BANK_DIRECTORY: Readonly<Record<"XCD" | "USD", readonly Bank[]>> = {
  XCD: [
    { prefix: "01", name: "Caribbean Union Bank", routing: "0213-0001" },
    { prefix: "02", name: "Eastern Caribbean Amalgamated Bank", routing: "0213-0002" },
    { prefix: "03", name: "Antigua Commercial Bank", routing: "0213-0003" },
    { prefix: "04", name: "ACB Caribbean", routing: "0213-0004" },
    { prefix: "05", name: "CIBC Caribbean", routing: "0213-0005" },
  ],
  USD: [
    { prefix: "1", name: "Bank of America", routing: "026009593" },
    { prefix: "2", name: "JPMorgan Chase", routing: "021000021" },
    { prefix: "3", name: "Wells Fargo", routing: "121000248" },
  ],
};

export function banksOf(currency: string | undefined): readonly Bank[] {
  return currency === "USD" ? BANK_DIRECTORY.USD : BANK_DIRECTORY.XCD;
}

export const digitsOf = (text: string): string => text.replace(/\D/g, "");

/** The bank an account number belongs to by its leading digits, else the currency's first bank. */
export function bankForAccount(account: string, currency: string | undefined): Bank {
  const digits = digitsOf(account);
  const banks = banksOf(currency);
  return banks.find((b) => digits.startsWith(b.prefix)) ?? banks[0]!;
}

export function cardBrand(number: string): string | null {
  const d = digitsOf(number);
  const two = Number(d.slice(0, 2));
  if (d.startsWith("4")) return "Visa";
  if (d.length >= 2 && ((two >= 51 && two <= 55) || (two >= 22 && two <= 27))) return "Mastercard";
  if (d.startsWith("34") || d.startsWith("37")) return "Amex";
  if (d.startsWith("6")) return "Discover";
  return null;
}

export function formatCardNumber(text: string): string {
  return (
    digitsOf(text)
      .slice(0, 19)
      .match(/.{1,4}/g)
      ?.join(" ") ?? ""
  );
}
