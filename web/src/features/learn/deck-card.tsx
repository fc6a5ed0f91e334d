import type { ReactNode } from "react";
import type { Deck } from "./grading.ts";
import { useLearnText, type LearnTextKey } from "./learn-text.ts";
import { deckStats, formatDueIn } from "./schedule.ts";

export interface DeckCardProps {
  deck: Deck;
  nowMs: number;
  onPractice: () => void;
  onReviewAhead: () => void;
  onDelete: () => void;
  /** The share control, the publish panel and the credential panel, where the deck has them. */
  share: ReactNode;
  publish: ReactNode;
  credential: ReactNode;
}

export function DeckCard({
  deck,
  nowMs,
  onPractice,
  onReviewAhead,
  onDelete,
  share,
  publish,
  credential,
}: DeckCardProps) {
  const t = useLearnText();
  const s = deckStats(deck, nowMs);
  const when =
    s.due > 0
      ? ""
      : s.nextDueAtMs === null
        ? t("allCaughtUp")
        : t("nextReview", { when: formatDueIn(s.nextDueAtMs, nowMs, (key) => t(key as LearnTextKey)) });
  return (
    <li data-deck={deck.id} className="rounded-2xl border border-white/10 bg-zinc-950 p-5">
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h2 className="text-base text-white">{deck.title}</h2>
          <p className="mt-1 text-xs text-zinc-400">
            {deck.subtitle ? `${deck.subtitle} · ` : ""}
            {t("cardsCount", { n: s.total })}
          </p>
        </div>
        <div className="flex shrink-0 gap-3">
          {share}
          {!deck.seeded && (
            <button type="button" onClick={onDelete} className="text-xs text-zinc-400 hover:text-red-300">
              {t("deleteDeck")}
            </button>
          )}
        </div>
      </div>
      <dl className="mt-4 grid grid-cols-3 gap-2 text-center">
        {[
          ["newLabel", s.fresh, "text-white"],
          ["dueLabel", s.due, s.due > 0 ? "text-violet-300" : "text-white"],
          ["learnedLabel", s.learned, "text-emerald-300"],
        ].map(([label, value, tone]) => (
          <div key={label as string} className="rounded-xl bg-white/5 py-2">
            <dt className="text-[10px] tracking-widest text-zinc-400 uppercase">{t(label as "newLabel")}</dt>
            <dd className={`text-lg ${tone as string}`}>{value}</dd>
          </div>
        ))}
      </dl>
      <p className="mt-3 min-h-4 text-xs text-zinc-400">{when}</p>
      <div className="mt-3">
        {s.due > 0 ? (
          <button type="button" onClick={onPractice} className="rounded-full bg-white px-4 py-2 text-sm text-black">
            {t("practiceDue", { n: s.due })}
          </button>
        ) : (
          <button
            type="button"
            onClick={onReviewAhead}
            disabled={s.total === 0}
            className="rounded-full border border-white/15 px-4 py-2 text-sm text-white disabled:opacity-50"
          >
            {t("reviewAhead")}
          </button>
        )}
      </div>
      {publish}
      {credential}
    </li>
  );
}
