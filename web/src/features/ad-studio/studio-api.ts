// The studio's records and its calls to the main service. Every call here settles: a failure gives
// the call's default, so no page ever meets a rejected promise from the service.
import { apiFetch } from "../../lib/api-client.ts";

export type Platform = "tiktok" | "instagram" | "facebook";
export const PLATFORMS: readonly Platform[] = ["tiktok", "instagram", "facebook"];

export interface Caption {
  text: string;
  startSec: number;
  endSec: number;
}

export interface AdVariant {
  id: string;
  title?: string;
  script: string;
  captions?: Caption[];
  durationSec?: number;
  mp4?: { vertical?: string; square?: string; horizontal?: string };
  postCaptions?: Partial<Record<Platform, string>>;
  hookType?: string;
  emotion?: string;
  animation?: string;
}

export type Decision = "approved" | "rejected";
export type Approvals = Record<string, Decision>;

export interface PostId {
  platform: string;
  id?: string;
  ayrshareId?: string;
  postUrl?: string;
}

export interface PublishRecord {
  platforms: string[];
  postIds: PostId[];
}

export interface PlatformFigures {
  platform: string;
  views?: number;
  reach?: number;
  likes?: number;
  comments?: number;
}

export interface VariantStats {
  organic?: { perPlatform?: PlatformFigures[] };
  paid?: { ads?: number; spend?: number; impressions?: number; clicks?: number };
}

export interface LeaderboardRow {
  variantId: string;
  score: number;
  views: number;
  reach: number;
  engagementRate: number;
  spend: number;
  fetchedAt?: string;
  perPlatform?: PlatformFigures[];
}

export interface LeverLift {
  value: string;
  lift: number;
  count: number;
}

export interface LeverStats {
  sampleSize: number;
  levers: Record<string, LeverLift[]>;
}

export interface Breakdown {
  key: string;
  installs?: number;
  cpi?: number;
  spend?: number;
  ctr?: number;
}

export interface MetaSummary {
  configured: boolean;
  message?: string;
  totals?: { installs?: number; cpi?: number; spend?: number; ctr?: number; adRows?: number };
  byCountry?: Breakdown[];
  byOs?: Breakdown[];
  byCreative?: Breakdown[];
  fetchedAt?: string;
}

export interface AdAccount {
  accountId: string;
  name?: string;
  fundingSource?: { displayName?: string };
}

export interface AdBoost {
  variantId: string;
  adId: string;
  adName?: string;
  status: string;
  dailyBudget?: number;
}

export interface AdInterest {
  id: string;
  name: string;
  topic?: string;
  audienceSizeLowerBound?: number;
  audienceSizeUpperBound?: number;
}

export interface GenerationJob {
  id: string;
  status: "running" | "done" | "error";
  total: number;
  completed: number;
  message?: string;
  error?: string;
}

export interface BoostRequest {
  variantId: string;
  fbPostId: string;
  accountId: string;
  adName: string;
  budget: number;
  goal: string;
  countries: string[];
  gender: string;
  minAge: number;
  maxAge: number;
  interests: string[];
  status: "active" | "paused";
}

/** A reply whose body is kept as it came: the JSON, or nothing when it was not JSON. */
export interface ServiceReply {
  ok: boolean;
  data: unknown;
}

export const FB_LINK_SETTING = "fb_link";
export const AD_ACCOUNT_SETTING = "ad_account_id";

const JSON_HEADERS = { "content-type": "application/json" };

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function post(path: string, body: unknown): Promise<Response> {
  return apiFetch(path, { method: "POST", headers: JSON_HEADERS, body: JSON.stringify(body) });
}

/** One field of a JSON reply, or `fallback` on a non-OK reply, a failure or a missing field. */
async function readField<T>(path: string, field: string, fallback: T, init?: RequestInit): Promise<T> {
  try {
    const response = await apiFetch(path, init);
    if (!response.ok) return fallback;
    const body = (await response.json()) as Record<string, unknown> | null;
    const value = body?.[field];
    return value === undefined || value === null ? fallback : (value as T);
  } catch {
    return fallback;
  }
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return undefined;
  }
}

export const listVariants = () =>
  readField<AdVariant[] | undefined>("/ad-studio/variants", "variants", undefined, { cache: "no-store" });
export const listApprovals = () => readField<Approvals>("/ad-studio/approvals", "approvals", {});
export const listPublishes = () => readField<Record<string, PublishRecord>>("/ad-studio/publishes", "published", {});
export const listSettings = () => readField<Record<string, string>>("/ad-studio/settings", "settings", {});
export const listStats = () => readField<Record<string, VariantStats>>("/ad-studio/stats", "stats", {});
export const listBoosts = () => readField<AdBoost[]>("/ad-studio/ads/boosts", "boosts", []);

export function listLeaderboard(refresh: boolean): Promise<LeaderboardRow[]> {
  return readField<LeaderboardRow[]>(`/ad-studio/leaderboard${refresh ? "?refresh=true" : ""}`, "variants", []);
}

export async function fetchLeverStats(): Promise<LeverStats | undefined> {
  try {
    const response = await apiFetch("/ad-studio/lever-stats");
    return response.ok ? ((await response.json()) as LeverStats) : undefined;
  } catch {
    return undefined;
  }
}

export async function listAdAccounts(): Promise<{ accounts: AdAccount[]; error?: string }> {
  try {
    const response = await apiFetch("/ad-studio/ads/accounts");
    if (!response.ok) {
      response.body?.cancel().catch(() => {});
      return { accounts: [], error: `status ${response.status}` };
    }
    const body = (await response.json()) as { adAccounts?: AdAccount[] };
    return { accounts: body.adAccounts ?? [] };
  } catch (error) {
    return { accounts: [], error: failureText(error) };
  }
}

export function pickVideoUrl(variant: AdVariant | undefined): string | undefined {
  const mp4 = variant?.mp4;
  return mp4?.vertical || mp4?.square || mp4?.horizontal || undefined;
}

export const isPublicUrl = (url: string) => url.startsWith("http://") || url.startsWith("https://");

export async function deleteVariant(id: string): Promise<boolean> {
  try {
    const response = await apiFetch(`/ad-studio/variants/${encodeURIComponent(id)}`, { method: "DELETE" });
    return response.ok;
  } catch {
    return false;
  }
}

async function sendAndForget(path: string, body: unknown): Promise<void> {
  try {
    const response = await post(path, body);
    response.body?.cancel().catch(() => {});
  } catch {
    // not reported: the next revalidation shows the service's state
  }
}

export const setApproval = (variantId: string, decision: Decision | null) =>
  sendAndForget("/ad-studio/approvals", { variantId, decision });
export const saveSetting = (key: string, value: string) => sendAndForget("/ad-studio/settings", { key, value });

/**
 * Makes the service forget a post of a variant. `ayrshareId` names the one post to forget, so a
 * re-publish that has already made its new post does not lose it too.
 */
export const forgetPost = (variantId: string, platform: string, ayrshareId?: string) =>
  sendAndForget("/ad-studio/forget", ayrshareId ? { variantId, platform, ayrshareId } : { variantId, platform });

export async function searchInterests(text: string): Promise<AdInterest[]> {
  const query = `search=${encodeURIComponent(text)}&limit=10`;
  return readField<AdInterest[]>(`/ad-studio/ads/interests?${query}`, "interests", []);
}

export async function boostPost(request: BoostRequest): Promise<ServiceReply> {
  try {
    const response = await post("/ad-studio/ads/boost", request);
    return { ok: response.ok, data: await readJson(response) };
  } catch (error) {
    return { ok: false, data: { ayrshare: { message: failureText(error) } } };
  }
}

export async function updateAd(adId: string, status: "active" | "paused"): Promise<ServiceReply> {
  try {
    const response = await post("/ad-studio/ads/update", { adId, status });
    return { ok: response.ok, data: await readJson(response) };
  } catch (error) {
    return { ok: false, data: { error: failureText(error) } };
  }
}

export const META_UNAVAILABLE: MetaSummary = { configured: false, message: "Meta performance unavailable." };

export async function fetchMetaSummary(refresh = false, datePreset = "last_7d"): Promise<MetaSummary> {
  const query = new URLSearchParams({ datePreset });
  if (refresh) query.set("refresh", "true");
  try {
    const response = await apiFetch(`/ad-studio/meta/summary?${query.toString()}`);
    if (!response.ok) return META_UNAVAILABLE;
    return (await response.json()) as MetaSummary;
  } catch {
    return META_UNAVAILABLE;
  }
}

/** The current generation jobs, or null when the poll failed (the banner then changes nothing). */
export async function listJobs(): Promise<GenerationJob[] | null> {
  try {
    const response = await apiFetch("/ad-studio/jobs");
    if (!response.ok) return null;
    const body = (await response.json()) as { jobs?: unknown };
    return Array.isArray(body.jobs) ? (body.jobs as GenerationJob[]) : [];
  } catch {
    return null;
  }
}

export interface PublishReply {
  ok: boolean;
  status: number;
  data: unknown;
}

export interface PublishBody {
  variantId: string;
  caption: string;
  platforms: string[];
  mediaUrl: string;
}

export async function publishVariant(body: PublishBody): Promise<PublishReply> {
  try {
    const response = await post("/ad-studio/publish", body);
    const text = await response.text();
    let data: unknown = text;
    try {
      data = JSON.parse(text);
    } catch {
      // not JSON: the text stands
    }
    return { ok: response.ok, status: response.status, data };
  } catch (error) {
    return { ok: false, status: 0, data: { error: failureText(error) } };
  }
}

/** The post addresses a publish reply names: platform to address. */
export function postedUrls(data: unknown): Record<string, string> {
  const ids = (data as { ayrshare?: { postIds?: PostId[] } } | null)?.ayrshare?.postIds;
  const urls: Record<string, string> = {};
  if (Array.isArray(ids)) for (const p of ids) if (p?.platform && p.postUrl) urls[p.platform] = p.postUrl;
  return urls;
}

export async function unpublish(ayrshareId: string): Promise<boolean> {
  try {
    const response = await post("/ad-studio/unpublish", { ayrshareId });
    response.body?.cancel().catch(() => {});
    return response.ok;
  } catch {
    return false;
  }
}

export async function postStatus(ayrshareId: string): Promise<PostId[]> {
  return readField<PostId[]>(`/ad-studio/post-status/${encodeURIComponent(ayrshareId)}`, "postIds", []);
}

export function defaultCaption(variant: AdVariant, platform: Platform): string {
  return variant.postCaptions?.[platform] || variant.title || variant.script;
}

/**
 * One publish per platform, all at once; `platforms` narrows a retry to those that failed, since a
 * post that went out cannot be taken back through the service and would be made twice.
 */
export async function publishToAll(
  variant: AdVariant,
  mediaUrl: string,
  platforms: readonly Platform[] = PLATFORMS,
): Promise<{ ok: boolean; results: Partial<Record<Platform, PublishReply>> }> {
  const replies = await Promise.all(
    platforms.map((platform) =>
      publishVariant({
        variantId: variant.id,
        caption: defaultCaption(variant, platform),
        platforms: [platform],
        mediaUrl,
      }),
    ),
  );
  const results: Partial<Record<Platform, PublishReply>> = {};
  platforms.forEach((platform, i) => (results[platform] = replies[i]));
  return { ok: replies.every((r) => r.ok), results };
}
