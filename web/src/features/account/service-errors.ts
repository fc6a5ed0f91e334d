import { ApiError } from "../../lib/api-client.ts";

/** The reply's JSON `error` (or `message`) text, or "" when it has none. */
export function replyErrorText(body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === "object") {
      const { error, message } = parsed as { error?: unknown; message?: unknown };
      if (typeof error === "string" && error) return error;
      if (typeof message === "string" && message) return message;
    }
  } catch {
    // not JSON: no text of the service's own
  }
  return "";
}

/** The service's own words for a failed request, or "" (a network failure has none). */
export function serviceErrorText(error: unknown): string {
  return error instanceof ApiError ? replyErrorText(error.body) : "";
}

/** The one line a failed action shows: the service's words, else the page's own `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  return serviceErrorText(error) || fallback;
}
