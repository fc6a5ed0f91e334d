// Publish: each approved variant posted per platform with its own caption; re-publish, unpublish and
// the posts' addresses.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { SITE_URL } from "../../lib/site-settings.ts";
import {
  FilterBar,
  FilterSelect,
  Pager,
  asOptions,
  distinctValues,
  useFilters,
  usePagination,
} from "./list-elements.tsx";
import { FACEBOOK_FOLD, appendedLength, captionKey, resolveCaption } from "./publish-captions.ts";
import { nameOf } from "./names.ts";
import { ask, notify } from "./prompts.ts";
import {
  FB_LINK_SETTING,
  PLATFORMS,
  forgetPost,
  isPublicUrl,
  pickVideoUrl,
  postStatus,
  postedUrls,
  publishVariant,
  saveSetting,
  unpublish,
  type AdVariant,
  type Platform,
  type PublishRecord,
} from "./studio-api.ts";
import { useAdStudioRoot } from "./studio-store.tsx";

export const PLATFORM_LABELS: Record<Platform, string> = {
  tiktok: "TikTok (private)",
  instagram: "Instagram (public)",
  facebook: "Facebook (public)",
};

const BUTTON = "rounded-md border border-white/15 px-3 py-1 text-xs hover:bg-white/10 disabled:opacity-40";

const distinctAyrshareIds = (record: PublishRecord | undefined) => [
  ...new Set((record?.postIds ?? []).map((p) => p.ayrshareId).filter((id): id is string => !!id)),
];

/** The post addresses the service knows for a variant, asked one post after the other. */
async function refreshPostUrls(record: PublishRecord | undefined, variantId: string) {
  const found: Record<string, string> = {};
  for (const id of distinctAyrshareIds(record)) {
    for (const p of await postStatus(id))
      if (p.platform && p.postUrl) found[captionKey(variantId, p.platform)] = p.postUrl;
  }
  return found;
}

export function PublishPanel() {
  const t = useTranslations("publishPanel");
  const { root, revalidate } = useAdStudioRoot();
  const [link, setLink] = useState(() => root.settings[FB_LINK_SETTING] ?? "");
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [statuses, setStatuses] = useState<Record<string, string>>({});
  const [urls, setUrls] = useState<Record<string, string>>({});
  const filters = useFilters(["emotion", "hook"] as const);
  const { emotion, hook } = filters.values;

  const approved = useMemo(
    () => root.variants.filter((v) => root.approvals[v.id] === "approved"),
    [root.variants, root.approvals],
  );
  const passing = useMemo(
    () => approved.filter((v) => (!emotion || v.emotion === emotion) && (!hook || v.hookType === hook)),
    [approved, emotion, hook],
  );
  const { page, setPage, pageCount, total, pageItems } = usePagination(passing, filters.resetKey);

  const refresh = (record: PublishRecord | undefined, variantId: string) =>
    void refreshPostUrls(record, variantId).then((found) => setUrls((u) => ({ ...u, ...found })));

  const refreshedOnMount = useRef(false);
  useEffect(() => {
    if (refreshedOnMount.current) return;
    refreshedOnMount.current = true;
    for (const v of approved) {
      const record = root.published[v.id];
      if ((record?.platforms.length ?? 0) > 0) {
        void refreshPostUrls(record, v.id).then((found) => setUrls((u) => ({ ...u, ...found })));
      }
    }
    // Once, with what the store held when the page opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const postTo = async (variant: AdVariant, platform: Platform) => {
    const url = pickVideoUrl(variant);
    if (!url) return;
    if (!isPublicUrl(url)) {
      notify(t("localOnlyVideo"));
      return;
    }
    const record = root.published[variant.id];
    const live = record?.platforms.includes(platform) ?? false;
    const name = nameOf(variant);
    const question = !live
      ? t("confirmPost", { name, platform })
      : platform === "facebook"
        ? t("confirmRepublish", { name, platform })
        : t("confirmRepublishCantDelete", { name, platform });
    if (!ask(question)) return;
    const key = captionKey(variant.id, platform);
    setStatuses((s) => ({ ...s, [key]: t("posting") }));
    const oldPosts = (record?.postIds ?? []).filter((p) => p.platform === platform);
    const reply = await publishVariant({
      variantId: variant.id,
      caption: resolveCaption(edits, variant, platform),
      platforms: [platform],
      mediaUrl: url,
    });
    // The old post is forgotten only once the new one is out: a failed re-publish keeps it known.
    if (reply.ok && live) {
      if (oldPosts.length === 0) await forgetPost(variant.id, platform);
      for (const old of oldPosts) await forgetPost(variant.id, platform, old.ayrshareId);
    }
    const posted = postedUrls(reply.data)[platform];
    if (posted) setUrls((u) => ({ ...u, [key]: posted }));
    setStatuses((s) => ({ ...s, [key]: reply.ok ? t("live") : t("errorStatus", { status: reply.status }) }));
    void revalidate();
  };

  const takeDown = async (variant: AdVariant) => {
    const ids = distinctAyrshareIds(root.published[variant.id]);
    if (ids.length === 0) return;
    if (!ask(t("confirmUnpublish", { name: variant.id }))) return;
    const results = await Promise.all(ids.map((id) => unpublish(id)));
    void revalidate();
    if (!results.some(Boolean)) notify(t("unpublishFailed"));
  };

  if (approved.length === 0) {
    return (
      <section>
        <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
        <p className="mt-3 text-sm text-zinc-400">{t("emptyState")}</p>
      </section>
    );
  }

  const trimmedLink = link.trim();
  return (
    <section>
      <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
      <p className="mt-2 text-sm text-zinc-400">{t("intro", { count: approved.length })}</p>

      <label className="mt-6 block text-xs font-medium text-zinc-400">
        {t("fbLinkLabel")}
        <input
          type="url"
          value={link}
          placeholder={SITE_URL}
          onChange={(e) => setLink(e.target.value)}
          onBlur={() => {
            void saveSetting(FB_LINK_SETTING, link.trim());
            void revalidate();
          }}
          className="mt-2 block w-full max-w-xl rounded-md border border-white/15 bg-zinc-900 px-3 py-2 text-sm text-white placeholder:text-zinc-500"
        />
      </label>
      <p className="mt-1 text-xs text-zinc-400">{trimmedLink ? t("fbLinkSet") : t("fbLinkUnset")}</p>

      <FilterBar
        label={t("filter")}
        active={filters.active}
        onClear={filters.clear}
        clearLabel={t("clear")}
        matchText={t("matchCount", { count: passing.length })}
      >
        <FilterSelect
          value={emotion}
          onChange={filters.set("emotion")}
          allLabel={t("allEmotions")}
          options={asOptions(distinctValues(approved, "emotion"))}
        />
        <FilterSelect
          value={hook}
          onChange={filters.set("hook")}
          allLabel={t("allHooks")}
          options={asOptions(distinctValues(approved, "hookType"))}
        />
      </FilterBar>

      {pageItems.length === 0 && <p className="mt-8 text-sm text-zinc-400">{t("noMatch")}</p>}
      <div className="mt-4 space-y-4">
        {pageItems.map((variant) => {
          const record = root.published[variant.id];
          const liveAnywhere = (record?.platforms.length ?? 0) > 0;
          return (
            <article
              key={variant.id}
              data-variant={variant.id}
              className={`rounded-xl border p-4 ${liveAnywhere ? "border-emerald-500/70" : "border-white/10"}`}
            >
              <div className="flex flex-wrap items-center gap-3">
                <h2 className="text-sm font-medium text-white">{nameOf(variant)}</h2>
                <span className="text-[10px] uppercase tracking-widest text-zinc-400">{variant.id}</span>
                {liveAnywhere && (
                  <span className="ms-auto flex gap-2">
                    <button type="button" className={BUTTON} onClick={() => refresh(record, variant.id)}>
                      {t("refresh")}
                    </button>
                    <button type="button" className={BUTTON} onClick={() => void takeDown(variant)}>
                      {t("unpublish")}
                    </button>
                  </span>
                )}
              </div>
              {PLATFORMS.map((platform) => {
                const key = captionKey(variant.id, platform);
                const live = record?.platforms.includes(platform) ?? false;
                const caption = resolveCaption(edits, variant, platform);
                const status = statuses[key];
                const count = appendedLength(caption, trimmedLink);
                return (
                  <div key={platform} data-platform={platform} className="mt-4">
                    <div className="flex flex-wrap items-center gap-3 text-xs">
                      <span className="font-medium text-zinc-200">{PLATFORM_LABELS[platform]}</span>
                      {status && (
                        <span data-status className="text-zinc-300">
                          {status}
                        </span>
                      )}
                      {urls[key] && (
                        <a href={urls[key]} target="_blank" rel="noreferrer" className="text-sky-300 underline">
                          {t("view")}
                        </a>
                      )}
                      {live && !status && <span className="text-emerald-400">{t("live")}</span>}
                      <button type="button" className={BUTTON} onClick={() => void postTo(variant, platform)}>
                        {live ? t("republish") : t("postTo", { platform })}
                      </button>
                    </div>
                    <textarea
                      rows={2}
                      aria-label={PLATFORM_LABELS[platform]}
                      value={caption}
                      onChange={(e) => setEdits((ed) => ({ ...ed, [key]: e.target.value }))}
                      className="mt-2 block w-full resize-y rounded-md border border-white/15 bg-zinc-900 px-3 py-2 text-sm text-white"
                    />
                    {platform === "facebook" && (
                      <p data-fold className="mt-1 text-xs text-zinc-400">
                        {trimmedLink === "" ? (
                          t("noDestinationLink")
                        ) : (
                          <>
                            ↗ {trimmedLink} {t("appendedChars", { count })}
                            {count > FACEBOOK_FOLD ? (
                              <span className="text-amber-400">{t("foldTight")}</span>
                            ) : (
                              t("foldFits")
                            )}
                          </>
                        )}
                      </p>
                    )}
                  </div>
                );
              })}
            </article>
          );
        })}
      </div>
      <Pager page={page} pageCount={pageCount} total={total} onPage={setPage} unit="approved" />
    </section>
  );
}

export function PublishPage() {
  return <PublishPanel />;
}
