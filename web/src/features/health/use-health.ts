// The Health page's data: goals, hand-kept records and the device summary in the local store's
// metadata, the device read where there is one (an Apple shell), and the service's clinical records.
import { useCallback, useEffect, useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { invokeNative } from "../../lib/bridge.ts";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import {
  buildHealthSummary,
  HEALTH_DATA_TYPES,
  isAppleShell,
  isIosShell,
  type ClinicalRecord,
  type HealthGoal,
  type HealthRecord,
  type HealthSample,
  type HealthSummary,
} from "./health-data.ts";

const GOALS_KEY = "profile_health_goals";
const RECORDS_KEY = "health_records";
const SUMMARY_KEY = "health_kit_cache";
const DAY_MS = 86_400_000;

function parsedList<T>(text: string): T[] {
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as T[]) : [];
  } catch {
    return [];
  }
}

/** The device summary read through the health-data plug-in, or null when refused. */
export async function readHealthKitSummary(invoke = invokeNative): Promise<HealthSummary | null> {
  const granted = await invoke<unknown>("plugin:healthkit|request_health_authorization", {
    types: [...HEALTH_DATA_TYPES],
  }).catch(() => false);
  if (!granted) return null;
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const weekAgo = new Date(now.getTime() - 7 * DAY_MS);
  const dayAgo = new Date(now.getTime() - DAY_MS);
  const query = (dataType: string, start: Date) =>
    invoke<HealthSample[]>("plugin:healthkit|query_health_data", {
      dataType,
      start: start.toISOString(),
      end: now.toISOString(),
    }).then(
      (samples) => (Array.isArray(samples) ? samples : []),
      () => [],
    );
  const [steps, active_energy, heart_rate, weight, sleep] = await Promise.all([
    query("steps", weekAgo),
    query("active_energy", midnight),
    query("heart_rate", weekAgo),
    query("weight", weekAgo),
    query("sleep", dayAgo),
  ]);
  return buildHealthSummary({ steps, active_energy, heart_rate, weight, sleep }, now);
}

async function readDevice(): Promise<HealthSummary | null> {
  if (isIosShell()) return readHealthKitSummary();
  if (!isAppleShell()) return null;
  const answer = JSON.parse(await invokeNative<string>("get_health_data")) as HealthSummary;
  return answer.available && answer.authorized !== false ? answer : null;
}

export function useHealth() {
  const signedIn = useHasAuthToken();
  const [goals, setGoals] = useState<HealthGoal[]>([]);
  const [records, setRecords] = useState<HealthRecord[]>([]);
  const [summary, setSummary] = useState<HealthSummary | null>(null);
  const [deviceLoaded, setDeviceLoaded] = useState(false);
  const [clinical, setClinical] = useState<ClinicalRecord[]>([]);
  const [clinicalLoaded, setClinicalLoaded] = useState(false);
  const [mounted, setMounted] = useState(false);

  useEffect(() => {
    let live = true;
    const loadGoals = getMetadata(GOALS_KEY).then((text) => live && setGoals(parsedList<HealthGoal>(text)));
    const loadRecords = getMetadata(RECORDS_KEY).then((text) => live && setRecords(parsedList<HealthRecord>(text)));
    void (async () => {
      const stored = await getMetadata(SUMMARY_KEY);
      if (stored) {
        // A stored summary is never renewed; one that does not parse is not replaced either.
        const parsed = JSON.parse(stored) as HealthSummary;
        if (live) setSummary(parsed);
        return;
      }
      const read = await readDevice();
      if (!read) return;
      if (live) setSummary(read);
      await setMetadata(SUMMARY_KEY, JSON.stringify(read));
    })()
      .catch(() => {})
      .finally(() => live && setDeviceLoaded(true));
    void (async () => {
      if (!getAccessToken()) return;
      try {
        const response = await apiFetch("/api/health/clinical");
        const body = response.ok ? ((await response.json()) as { records?: unknown }) : { records: [] };
        if (live) setClinical(Array.isArray(body.records) ? (body.records as ClinicalRecord[]) : []);
      } catch {
        // the empty state
      }
    })().finally(() => live && setClinicalLoaded(true));
    void Promise.allSettled([loadGoals, loadRecords]).then(() => live && setMounted(true));
    return () => {
      live = false;
    };
  }, [signedIn]);

  const saveGoals = useCallback((next: HealthGoal[]) => {
    setGoals(next);
    void setMetadata(GOALS_KEY, JSON.stringify(next)).catch(() => {});
  }, []);
  const saveRecords = useCallback((next: HealthRecord[]) => {
    setRecords(next);
    void setMetadata(RECORDS_KEY, JSON.stringify(next)).catch(() => {});
  }, []);

  return { signedIn, goals, records, summary, deviceLoaded, clinical, clinicalLoaded, mounted, saveGoals, saveRecords };
}
