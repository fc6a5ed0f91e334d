// What the service pages read from an answer: its JSON only when the status
// is ok, and the one line a refused action shows.
import { apiFetch } from "./api-client.ts";

/** The answer's JSON when its status is ok and it parses; null otherwise, a network failure included. */
export async function okJson<T>(path: string, init?: RequestInit): Promise<T | null> {
  try {
    const response = await apiFetch(path, init);
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      return null;
    }
    return (await response.json()) as T;
  } catch {
    return null;
  }
}

/** The refusal's own text: its JSON `message`, else `error`; null when it has neither. */
export async function refusalText(response: Response): Promise<string | null> {
  try {
    const body = (await response.json()) as { message?: unknown; error?: unknown } | null;
    for (const text of [body?.message, body?.error]) if (typeof text === "string" && text.trim()) return text;
  } catch {
    // not JSON: no text of its own
  }
  return null;
}
