// The memory traffic with the main service: the bare request with an explicit
// bearer, never the client's refresh and retry (a failure just waits for the next run).
import { baseFetch } from "../api-client.ts";

export function bearerHeaders(token: string, json = false, name = "authorization"): Record<string, string> {
  return json ? { "Content-Type": "application/json", [name]: `Bearer ${token}` } : { [name]: `Bearer ${token}` };
}

export function postJson(path: string, token: string, body: unknown, headerName?: string): Promise<Response> {
  return baseFetch(path, {
    method: "POST",
    headers: bearerHeaders(token, true, headerName),
    body: JSON.stringify(body),
  });
}

export function getWithToken(
  path: string,
  token: string,
  extra: Record<string, string> = {},
  headerName?: string,
): Promise<Response> {
  return baseFetch(path, { headers: { ...bearerHeaders(token, false, headerName), ...extra } });
}

/** The reply parsed as JSON, or undefined when it is not JSON. */
export async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return undefined;
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
