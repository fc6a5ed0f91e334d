// One brief per UTC day: kept in the local store's metadata and shown again until the day
// changes or a new one is asked for. In the program it is built from the desktop; in a browser
// the service makes it.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { isDesktopShell } from "../../lib/bridge.ts";
import { isDesktopApp } from "../../lib/platform.ts";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import { buildLocalBrief, utcToday, type DailyBrief } from "./local-brief.ts";

const CACHE_KEY = "brief_cache";
const CACHE_DATE_KEY = "brief_cache_date";

export interface BriefView {
  brief: DailyBrief | null;
  loaded: boolean;
  generating: boolean;
  noBrief: boolean;
  signedIn: boolean;
  regenerate: () => void;
}

const onDesktop = () => isDesktopApp({ userAgent: navigator.userAgent, hasDesktopShell: isDesktopShell() });

// Awaited before the brief is shown, so a page reloaded once it shows a brief finds it kept.
async function keep(brief: DailyBrief): Promise<void> {
  await Promise.all([setMetadata(CACHE_KEY, JSON.stringify(brief)), setMetadata(CACHE_DATE_KEY, utcToday())]).catch(
    () => {},
  );
}

/** Today's kept brief, or null; rejects when the store or the kept text cannot be read. */
async function todaysCache(): Promise<DailyBrief | null> {
  const [cached, date] = await Promise.all([getMetadata(CACHE_KEY), getMetadata(CACHE_DATE_KEY)]);
  return cached && date === utcToday() ? (JSON.parse(cached) as DailyBrief) : null;
}

export function useDailyBrief(): BriefView {
  const signedIn = useHasAuthToken();
  const [brief, setBrief] = useState<DailyBrief | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [noBrief, setNoBrief] = useState(false);
  const busy = useRef(false);

  const show = useCallback((next: DailyBrief | null) => {
    setBrief(next);
    setNoBrief(next === null);
  }, []);

  const loadBrief = useCallback(async () => {
    if (onDesktop()) {
      try {
        const cached = await todaysCache();
        if (cached) {
          show(cached);
        } else {
          const built = await buildLocalBrief();
          await keep(built);
          show(built);
        }
      } catch {
        show(null);
      }
      setLoaded(true);
      return;
    }
    try {
      const cached = await todaysCache();
      if (cached) {
        show(cached);
        setLoaded(true);
        return;
      }
    } catch {
      // an unreadable cache is skipped: the service is asked
    }
    try {
      const response = await apiFetch("/api/brief/today");
      if (!response.ok) {
        show(null);
      } else {
        const body = (await response.json()) as DailyBrief;
        await keep(body);
        show(body);
      }
    } catch {
      show(null);
    }
    setLoaded(true);
  }, [show]);

  const regenerate = useCallback(() => {
    if (!getAccessToken() || busy.current) return;
    busy.current = true;
    setGenerating(true);
    const reload = async () => {
      setLoaded(false);
      await loadBrief();
    };
    void (async () => {
      try {
        if (onDesktop()) {
          await Promise.all([setMetadata(CACHE_KEY, ""), setMetadata(CACHE_DATE_KEY, "")]).catch(() => {});
          const built = await buildLocalBrief();
          await keep(built);
          show(built);
          setLoaded(true);
        } else {
          const response = await apiFetch("/api/brief/generate", { method: "POST" });
          const body = response.ok ? ((await response.json()) as { brief?: DailyBrief }) : null;
          if (body?.brief) {
            await keep(body.brief);
            show(body.brief);
            setLoaded(true);
          } else {
            await reload();
          }
        }
      } catch {
        await reload();
      } finally {
        busy.current = false;
        setGenerating(false);
      }
    })();
  }, [loadBrief, show]);

  useEffect(() => {
    if (!getAccessToken()) return;
    queueMicrotask(() => void loadBrief());
  }, [signedIn, loadBrief]);

  return { brief, loaded, generating, noBrief, signedIn, regenerate };
}
