/** A date in the browser's own default form, as the service pages list them; null for a missing or unreadable one. */
export function localDate(value: string | null | undefined): string | null {
  if (!value) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleDateString();
}
