// Review: every rendered variant with its preview, copy checks and figures; approve, reject, delete
// and publish from its card.
import { memo, useEffect, useMemo, useState } from "react";
import { useTranslations, type Translator } from "../../lib/i18n.tsx";
import { copyIssues } from "./copy-issues.ts";
import {
  FilterBar,
  FilterSelect,
  Pager,
  asOptions,
  distinctValues,
  formatCompact,
  useFilters,
  usePagination,
} from "./list-elements.tsx";
import { nameOf, shortPlatform } from "./names.ts";
import { PreviewVideo } from "./preview-video.tsx";
import { ask, notify } from "./prompts.ts";
import {
  PLATFORMS,
  deleteVariant,
  isPublicUrl,
  pickVideoUrl,
  publishToAll,
  setApproval,
  type AdVariant,
  type Decision,
  type Platform,
  type VariantStats,
} from "./studio-api.ts";
import { useAdStudioRoot, useAdStudioStore } from "./studio-store.tsx";

type PublishState = "publishing" | "published" | "error";
type LocalDecision = Decision | null;

const BUTTON = "rounded-md border px-3 py-1 text-xs disabled:opacity-40";

export function VariantStatsLine({ stats, t }: { stats: VariantStats; t: Translator }) {
  const rows = (stats.organic?.perPlatform ?? []).filter((p) => p.views || p.reach || p.likes);
  const paid = stats.paid;
  return (
    <div className="mt-2 space-y-1 text-xs text-zinc-300">
      {rows.length === 0 ? (
        <p className="text-zinc-400">{t("noOrganic")}</p>
      ) : (
        rows.map((p) => (
          <p key={p.platform} className="flex flex-wrap gap-2">
            <span className="font-medium">{shortPlatform(p.platform)}</span>
            <span title={t("views")}>▶ {formatCompact(p.views ?? 0)}</span>
            <span title={t("reach")} className={(p.reach ?? 0) === 0 ? "text-amber-400" : ""}>
              {t("reach")} {formatCompact(p.reach ?? 0)}
            </span>
            <span title={t("likes")}>♥ {formatCompact(p.likes ?? 0)}</span>
            {p.comments ? <span title={t("comments")}>💬 {formatCompact(p.comments)}</span> : null}
          </p>
        ))
      )}
      {paid && (paid.ads ?? 0) > 0 && (
        <p className="flex flex-wrap gap-2 text-sky-300">
          <span>AD</span>
          <span title={t("spend")}>${(paid.spend ?? 0).toFixed(2)}</span>
          <span title={t("impressions")}>▣ {formatCompact(paid.impressions ?? 0)}</span>
          <span>
            ↗ {formatCompact(paid.clicks ?? 0)} {t("clicks")}
          </span>
        </p>
      )}
    </div>
  );
}

interface CardProps {
  variant: AdVariant;
  decision: LocalDecision;
  published: boolean;
  publishState?: PublishState;
  stats?: VariantStats;
  onDecide: (variant: AdVariant, decision: Decision) => void;
  onPublish: (variant: AdVariant) => void;
  onDelete: (variant: AdVariant) => void;
}

const VariantCard = memo(function VariantCard(props: CardProps) {
  const { variant, decision, published, publishState, stats, onDecide, onPublish, onDelete } = props;
  const t = useTranslations("reviewPanel");
  const issues = useMemo(() => copyIssues(variant), [variant]);
  const video = pickVideoUrl(variant);
  const frame =
    decision === "approved"
      ? "border-emerald-500/70"
      : decision === "rejected"
        ? "border-red-500/70 opacity-50"
        : "border-white/10";
  const publishLabel = published
    ? t("publishedDone")
    : publishState === "publishing"
      ? t("publishing")
      : publishState === "error"
        ? t("publishFailed")
        : t("publish");
  return (
    <article data-variant={variant.id} className={`flex flex-col rounded-xl border bg-zinc-950/60 p-3 ${frame}`}>
      {video ? (
        <PreviewVideo src={video} />
      ) : (
        <div className="flex h-[350px] items-center justify-center rounded-lg bg-zinc-900 text-xs text-zinc-400">
          {t("noPreview")}
        </div>
      )}
      <div className="mt-3 flex flex-wrap items-center gap-2 text-xs">
        {variant.hookType && <span className="rounded bg-white/10 px-2 py-0.5">{variant.hookType}</span>}
        {variant.emotion && <span className="text-zinc-400">{variant.emotion}</span>}
        {variant.animation && <span className="text-zinc-400">{variant.animation}</span>}
        <button
          type="button"
          title={t("deleteTitle")}
          onClick={() => onDelete(variant)}
          className="ms-auto text-zinc-400 hover:text-red-400"
        >
          {t("delete")}
        </button>
      </div>
      {variant.title && <h2 className="mt-2 text-sm font-medium text-white">{variant.title}</h2>}
      <p className="mt-1 text-sm text-zinc-300">{variant.script}</p>
      {issues.map((issue) => (
        <p key={issue} className="mt-1 text-xs text-amber-400">
          ⚠ {issue}
        </p>
      ))}
      <div className="mt-3 flex gap-2">
        <button
          type="button"
          disabled={issues.length > 0}
          title={issues.length > 0 ? t("resolveIssues") : undefined}
          aria-pressed={decision === "approved"}
          onClick={() => onDecide(variant, "approved")}
          className={`${BUTTON} ${decision === "approved" ? "border-emerald-500 bg-emerald-700 text-white" : "border-white/15"}`}
        >
          {t("approve")}
        </button>
        <button
          type="button"
          aria-pressed={decision === "rejected"}
          onClick={() => onDecide(variant, "rejected")}
          className={`${BUTTON} ${decision === "rejected" ? "border-red-500 bg-red-600 text-white" : "border-white/15"}`}
        >
          {t("reject")}
        </button>
      </div>
      {published && stats && <VariantStatsLine stats={stats} t={t} />}
      <button
        type="button"
        disabled={published || publishState === "publishing"}
        onClick={() => onPublish(variant)}
        className={`${BUTTON} mt-3 border-white/15`}
      >
        {publishLabel}
      </button>
    </article>
  );
});

const STATUSES = ["pending", "approved", "rejected", "published"] as const;
const STATUS_KEYS = {
  pending: "statusPending",
  approved: "statusApproved",
  rejected: "statusRejected",
  published: "statusPublished",
};

export function ReviewPanel() {
  const t = useTranslations("reviewPanel");
  const { root, revalidate, revalState } = useAdStudioRoot();
  const { loadReview, review } = useAdStudioStore();
  const [local, setLocal] = useState<Record<string, LocalDecision>>({});
  const [publishStates, setPublishStates] = useState<Record<string, PublishState>>({});
  // Platforms each variant reached during this visit: a retry posts only to the others.
  const [reached, setReached] = useState<Record<string, Platform[]>>({});
  const filters = useFilters(["status", "emotion", "hook"] as const);
  const { status, emotion, hook } = filters.values;

  useEffect(() => {
    void loadReview();
  }, [loadReview]);

  const stats = review?.stats ?? {};
  const decisionOf = (id: string): LocalDecision =>
    Object.hasOwn(local, id) ? local[id]! : (root.approvals[id] ?? null);
  const isPublished = (id: string) => {
    const state = publishStates[id];
    return state === "published" || (state === undefined && Object.hasOwn(root.published, id));
  };

  const variants = root.variants;
  const emotions = useMemo(() => asOptions(distinctValues(variants, "emotion")), [variants]);
  const hooks = useMemo(() => asOptions(distinctValues(variants, "hookType")), [variants]);
  const passing = useMemo(
    () =>
      variants.filter((v) => {
        if (emotion && v.emotion !== emotion) return false;
        if (hook && v.hookType !== hook) return false;
        if (!status) return true;
        if (status === "published") return Object.hasOwn(root.published, v.id);
        const decision = Object.hasOwn(local, v.id) ? local[v.id] : (root.approvals[v.id] ?? null);
        return status === "pending" ? decision === null : decision === status;
      }),
    [variants, emotion, hook, status, local, root.approvals, root.published],
  );
  const { page, setPage, pageCount, total, pageItems } = usePagination(passing, filters.resetKey);

  const decide = (variant: AdVariant, decision: Decision) => {
    const next = decisionOf(variant.id) === decision ? null : decision;
    setLocal((l) => ({ ...l, [variant.id]: next }));
    void setApproval(variant.id, next).then(() => revalidate());
  };

  const publish = async (variant: AdVariant) => {
    const url = pickVideoUrl(variant);
    if (!url || !isPublicUrl(url)) {
      notify(t("noPublicUrl"));
      return;
    }
    if (!ask(t("confirmPublish", { name: nameOf(variant) }))) return;
    const done = new Set<string>([...(reached[variant.id] ?? []), ...(root.published[variant.id]?.platforms ?? [])]);
    const remaining = PLATFORMS.filter((p) => !done.has(p));
    setPublishStates((s) => ({ ...s, [variant.id]: "publishing" }));
    const { ok, results } = await publishToAll(variant, url, remaining);
    const succeeded = remaining.filter((p) => results[p]?.ok);
    setReached((r) => ({ ...r, [variant.id]: [...(r[variant.id] ?? []), ...succeeded] }));
    setPublishStates((s) => ({ ...s, [variant.id]: ok ? "published" : "error" }));
    if (ok && decisionOf(variant.id) !== "approved") {
      setLocal((l) => ({ ...l, [variant.id]: "approved" }));
      void setApproval(variant.id, "approved");
    }
    void revalidate();
  };

  const remove = async (variant: AdVariant) => {
    if (!ask(t("confirmDelete", { name: nameOf(variant) }))) return;
    if (await deleteVariant(variant.id)) void revalidate();
    else notify(t("deleteFailed"));
  };

  const reloadButton = (
    <button
      type="button"
      disabled={revalState === "loading"}
      onClick={() => void revalidate()}
      className={`${BUTTON} border-white/15`}
    >
      {revalState === "loading" ? t("reloading") : t("reload")}
    </button>
  );

  if (variants.length === 0) {
    return (
      <section>
        <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
        <p className="mt-3 text-sm text-zinc-400">{t("emptyState")}</p>
        <div className="mt-4">{reloadButton}</div>
      </section>
    );
  }

  return (
    <section>
      <div className="flex flex-wrap items-center gap-3">
        <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
        <span className="text-sm text-zinc-400">{t("variantCount", { count: variants.length })}</span>
        <span className="ms-auto">{reloadButton}</span>
      </div>
      <FilterBar
        label={t("filter")}
        active={filters.active}
        onClear={filters.clear}
        clearLabel={t("clear")}
        matchText={t("matchCount", { count: passing.length })}
      >
        <FilterSelect
          value={status}
          onChange={filters.set("status")}
          allLabel={t("allStatuses")}
          options={STATUSES.map((s) => ({ value: s, label: t(STATUS_KEYS[s]) }))}
        />
        <FilterSelect
          value={emotion}
          onChange={filters.set("emotion")}
          allLabel={t("allEmotions")}
          options={emotions}
        />
        <FilterSelect value={hook} onChange={filters.set("hook")} allLabel={t("allHooks")} options={hooks} />
      </FilterBar>
      {pageItems.length === 0 ? (
        <p className="mt-8 text-sm text-zinc-400">{t("noMatch")}</p>
      ) : (
        <div className="mt-4 grid gap-4 [grid-template-columns:repeat(auto-fill,minmax(220px,1fr))]">
          {pageItems.map((v) => (
            <VariantCard
              key={v.id}
              variant={v}
              decision={decisionOf(v.id)}
              published={isPublished(v.id)}
              publishState={publishStates[v.id]}
              stats={stats[v.id]}
              onDecide={decide}
              onPublish={(variant) => void publish(variant)}
              onDelete={(variant) => void remove(variant)}
            />
          ))}
        </div>
      )}
      <Pager page={page} pageCount={pageCount} total={total} onPage={setPage} unit="variants" />
    </section>
  );
}

export function ReviewPage() {
  return <ReviewPanel />;
}
