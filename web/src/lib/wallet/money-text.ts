/** An amount with exactly two decimals, as `locale` writes numbers. */
export function moneyText(amount: number, locale: string): string {
  return new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount);
}

/** The date and time of `iso` as `locale` writes them, or null when it is no date. */
export function dateTimeText(iso: string | undefined, locale: string): string | null {
  if (!iso) return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleString(locale);
}
