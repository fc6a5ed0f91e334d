// The remote shape catalogue: the shape words the service can draw, renewed
// at most hourly and kept in the metadata table so the last good copy
// survives a failing service.
import { baseFetch } from "../api-client.ts";
import { getMetadata, setMetadata } from "../storage/metadata.ts";

/** One catalogue entry; kept and sent on exactly as received. */
export interface ShapeCatalogEntry {
  name: string;
  [field: string]: unknown;
}

/** A cloud from the shape service: x, y, z triples. */
export interface ShapePoints {
  positions: number[];
}

export const CATALOG_KEY = "shape_catalog";
export const CATALOG_TIME_KEY = "shape_catalog_ts";
const REFRESH_INTERVAL_MS = 3_600_000;

async function readOrEmpty(key: string): Promise<string> {
  try {
    return await getMetadata(key);
  } catch {
    return "";
  }
}

/** Fetches the catalogue unless the stored one is less than an hour old; never fails. */
export async function refreshShapeCatalog(token: string): Promise<void> {
  try {
    const stamp = await readOrEmpty(CATALOG_TIME_KEY);
    if (stamp !== "" && Date.now() - Number(stamp) < REFRESH_INTERVAL_MS) return;
    const response = await baseFetch("/api/shapes/catalog", { headers: { authorization: `Bearer ${token}` } });
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      return;
    }
    const reply = (await response.json()) as { shapes?: unknown } | null;
    if (!Array.isArray(reply?.shapes)) return;
    await setMetadata(CATALOG_KEY, JSON.stringify(reply.shapes));
    await setMetadata(CATALOG_TIME_KEY, String(Date.now()));
  } catch {
    // the last good copy stays
  }
}

/** The stored catalogue; empty when there is none or it cannot be read. */
export async function getShapeCatalog(): Promise<ShapeCatalogEntry[]> {
  try {
    const stored = await getMetadata(CATALOG_KEY);
    if (stored === "") return [];
    const list: unknown = JSON.parse(stored);
    return Array.isArray(list) ? (list as ShapeCatalogEntry[]) : [];
  } catch {
    return [];
  }
}
