// Sends a brief to the render runner and says how it went.
import { apiFetch } from "../../lib/api-client.ts";
import type { GenerationBrief } from "./levers.ts";

export async function startGeneration(
  brief: GenerationBrief,
  log: (line: string) => void,
): Promise<{ ok: boolean; error?: string }> {
  log("Sending brief to the render runner…");
  let response: Response;
  let text: string;
  try {
    response = await apiFetch("/ad-studio/generate", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(brief),
    });
    text = await response.text();
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  let reply: { message?: unknown; error?: unknown } = {};
  try {
    reply = JSON.parse(text) as typeof reply;
  } catch {
    // not JSON: only the text is known
  }
  const field = (value: unknown) => (typeof value === "string" && value !== "" ? value : undefined);
  if (response.status === 202) {
    log(field(reply?.message) ?? "Generation started — variants will appear in Review as they render.");
    return { ok: true };
  }
  if (response.status === 409) {
    return { ok: false, error: field(reply?.error) ?? "A render is already running. Try again in a minute." };
  }
  return { ok: false, error: `server returned ${response.status}${text !== "" ? `: ${text}` : ""}` };
}
