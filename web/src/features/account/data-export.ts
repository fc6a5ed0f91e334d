// The user's data as a file: what the service hands out, indented by two
// spaces, under a name that carries the UTC day of the export.
import { apiFetch } from "../../lib/api-client.ts";
import { getAccessToken } from "../../lib/token-store.ts";

export function exportFileName(now: Date): string {
  return `orva-data-export-${now.toISOString().slice(0, 10)}.json`;
}

export function exportText(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

/** Offers `text` as a download named `name`; in the desktop shell the shell decides where it goes. */
export function offerDownload(text: string, name: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

/** Fetches the export and offers it; false when there was nothing to save. */
export async function exportMyData(now: () => Date = () => new Date()): Promise<boolean> {
  if (!getAccessToken()) return false;
  try {
    const response = await apiFetch("/api/user/export");
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      return false;
    }
    const value: unknown = await response.json();
    offerDownload(exportText(value), exportFileName(now()));
    return true;
  } catch {
    return false;
  }
}
