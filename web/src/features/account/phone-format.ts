// How the account page shows a phone number and names a failed phone change.

/** "+44 7700 900123" -> "+4 *** *** 0123"; numbers of fewer than 4 digits are shown as they are. */
export function maskPhone(phone: string): string {
  const digits = phone.replace(/\D/g, "");
  if (digits.length < 4) return phone;
  const head = phone.startsWith("+") ? phone.slice(0, 2) : phone.slice(0, 1);
  return `${head} *** *** ${digits.slice(-4)}`;
}

/** A "signin" message key for a known failure, else the text itself. */
export function mapPhoneLinkError(text: string): string {
  const lower = text.toLowerCase();
  if (lower.includes("invalid phone") || lower.includes("phone number")) return "errors.invalidPhone";
  if (lower.includes("too many") || lower.includes("rate")) return "errors.tooManyAttempts";
  if (lower.includes("expired")) return "errors.codeExpired";
  if (lower.includes("incorrect") || lower.includes("invalid code") || lower.includes("code")) {
    return "errors.incorrectCode";
  }
  return text === "" ? "errors.verificationFailed" : text;
}
