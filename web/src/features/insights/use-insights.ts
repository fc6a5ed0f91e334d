// The Insights page's data: the cached lists shown at once, renewed from the service (its
// recommendations and skill gaps at most once a day), and the activity feed of every visit.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { listDocuments } from "../../lib/storage/db.ts";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import {
  countInsights,
  keepReadMarks,
  type ActivityEvent,
  type EventStats,
  type Insight,
  type InsightCounts,
  type Recommendation,
  type SkillGap,
} from "./insights-data.ts";

export const FRESH_MS = 86_400_000;
const INSIGHTS_KEY = "insights_cache";
const RECOMMENDATIONS_KEY = "recommendations_cache";
const SKILL_GAPS_KEY = "skill_gaps_cache";
const GENERATED_AT_KEY = "insights_generated_at";

/** A cached list; a value that does not parse is discarded so the service is asked again. */
async function cachedList<T>(key: string, text: string): Promise<T[]> {
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (Array.isArray(parsed)) return parsed as T[];
  } catch {
    // discarded below
  }
  await setMetadata(key, "").catch(() => {});
  return [];
}

/** The reply's JSON, or null for a refused or unreadable answer. */
async function fetchJson(path: string): Promise<Record<string, unknown> | null> {
  try {
    const response = await apiFetch(path);
    if (!response.ok) return null;
    const body: unknown = await response.json();
    return typeof body === "object" && body !== null ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function listIn<T>(reply: Record<string, unknown> | null, field: string): T[] {
  const list = reply?.[field];
  return Array.isArray(list) ? (list as T[]) : [];
}

function startOfMonth(now = new Date()): number {
  return new Date(now.getFullYear(), now.getMonth(), 1).getTime();
}

export function useInsights() {
  const signedIn = useHasAuthToken();
  const [loaded, setLoaded] = useState(false);
  const [insights, setInsights] = useState<Insight[]>([]);
  const [counts, setCounts] = useState<InsightCounts>(() => countInsights([]));
  const [recommendations, setRecommendations] = useState<Recommendation[]>([]);
  const [skillGaps, setSkillGaps] = useState<SkillGap[]>([]);
  const [events, setEvents] = useState<ActivityEvent[]>([]);
  const [stats, setStats] = useState<EventStats | null>(null);
  const [documentsThisMonth, setDocumentsThisMonth] = useState(0);
  const [activityLoading, setActivityLoading] = useState(false);
  const shown = useRef<Insight[]>([]);

  const showInsights = useCallback((list: Insight[]) => {
    shown.current = list;
    setInsights(list);
    setCounts(countInsights(list));
  }, []);

  const loadInsights = useCallback(
    async (live: () => boolean) => {
      setLoaded(false);
      try {
        const [insightsText, recsText, gapsText, generatedText] = await Promise.all(
          [INSIGHTS_KEY, RECOMMENDATIONS_KEY, SKILL_GAPS_KEY, GENERATED_AT_KEY].map((key) => getMetadata(key)),
        );
        const [cachedInsights, cachedRecs, cachedGaps] = await Promise.all([
          cachedList<Insight>(INSIGHTS_KEY, insightsText!),
          cachedList<Recommendation>(RECOMMENDATIONS_KEY, recsText!),
          cachedList<SkillGap>(SKILL_GAPS_KEY, gapsText!),
        ]);
        if (!live()) return;
        showInsights(cachedInsights);
        setRecommendations(cachedRecs);
        setSkillGaps(cachedGaps);
        if (!getAccessToken()) return;
        const generatedAt = Number.parseInt(generatedText || "0", 10) || 0;
        const holdsData = cachedInsights.length + cachedRecs.length + cachedGaps.length > 0;
        const fresh = holdsData && Date.now() - generatedAt < FRESH_MS;

        const insightsReply = await fetchJson("/api/insights");
        const [recsReply, gapsReply] = fresh
          ? [null, null]
          : await Promise.all([fetchJson("/api/recommendations"), fetchJson("/api/skill-gaps")]);
        if (!live()) return;
        const received = listIn<Insight>(insightsReply, "insights");
        if (received.length > 0) {
          const kept = keepReadMarks(received, shown.current);
          showInsights(kept);
          await setMetadata(INSIGHTS_KEY, JSON.stringify(kept));
        }
        const recs = listIn<Recommendation>(recsReply, "recommendations");
        if (recs.length > 0) {
          setRecommendations(recs);
          await setMetadata(RECOMMENDATIONS_KEY, JSON.stringify(recs));
        }
        const gaps = listIn<SkillGap>(gapsReply, "skillGaps");
        if (gaps.length > 0) {
          setSkillGaps(gaps);
          await setMetadata(SKILL_GAPS_KEY, JSON.stringify(gaps));
        }
        if (recs.length > 0 || gaps.length > 0) await setMetadata(GENERATED_AT_KEY, String(Date.now()));
      } catch {
        // what the cache showed stays
      } finally {
        if (live()) setLoaded(true);
      }
    },
    [showInsights],
  );

  const loadActivity = useCallback(async (live: () => boolean) => {
    if (!getAccessToken()) return;
    setActivityLoading(true);
    const [eventsReply, statsReply] = await Promise.all([
      fetchJson("/api/events?limit=10"),
      fetchJson("/api/events/stats"),
    ]);
    let documents = 0;
    try {
      const since = startOfMonth();
      documents = (await listDocuments()).filter((d) => d.createdAt >= since).length;
    } catch {
      // a failing documents store counts none
    }
    if (!live()) return;
    setEvents(listIn<ActivityEvent>(eventsReply, "events"));
    setStats(statsReply as EventStats | null);
    setDocumentsThisMonth(documents);
    setActivityLoading(false);
  }, []);

  useEffect(() => {
    let current = true;
    const live = () => current;
    queueMicrotask(() => {
      void loadInsights(live);
      void loadActivity(live);
    });
    return () => {
      current = false;
    };
  }, [signedIn, loadInsights, loadActivity]);

  const markInsightRead = useCallback(
    async (id: string) => {
      const next = shown.current.map((insight) => (insight.id === id ? { ...insight, read: true } : insight));
      showInsights(next);
      await setMetadata(INSIGHTS_KEY, JSON.stringify(next)).catch(() => {});
    },
    [showInsights],
  );

  return {
    signedIn,
    loaded,
    insights,
    counts,
    recommendations,
    skillGaps,
    events,
    stats,
    documentsThisMonth,
    activityLoading,
    markInsightRead,
  };
}
