import type { ReactNode } from "react";
import type { GradeResult } from "./grading.ts";
import { useLearnText } from "./learn-text.ts";

export interface SessionSummaryProps {
  result: GradeResult;
  onBack: () => void;
  /** The credential panel for this result, given the score. */
  credential: (score: number) => ReactNode;
}

export function SessionSummary({ result, onBack, credential }: SessionSummaryProps) {
  const t = useLearnText();
  const percent = Math.round(result.pct * 100);
  const tone = percent >= 80 ? "text-emerald-300" : percent >= 50 ? "text-amber-300" : "text-red-300";
  return (
    <section className="rounded-2xl border border-white/10 bg-zinc-950 p-6 text-center">
      <h2 className="text-lg text-white">{t("summaryTitle")}</h2>
      <p data-score className={`mt-4 text-5xl font-light ${tone}`}>
        {percent}%
      </p>
      <p className="mt-2 text-sm text-zinc-300">{t("scoreLine", { correct: result.correct, total: result.total })}</p>
      {result.weakTopics.length > 0 ? (
        <div className="mt-6">
          <h3 className="text-xs tracking-widest text-zinc-400 uppercase">{t("weakTopics")}</h3>
          <ul className="mt-2 flex flex-wrap justify-center gap-2">
            {result.weakTopics.map((topic) => (
              <li key={topic} className="rounded-full bg-white/5 px-3 py-1 text-xs text-zinc-200">
                {topic}
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <p className="mt-6 text-sm text-zinc-300">{t("noWeakTopics")}</p>
      )}
      <p className="mt-6 text-xs text-zinc-400">{t("reviewScheduled")}</p>
      {credential(result.pct)}
      <button type="button" onClick={onBack} className="mt-6 rounded-full bg-white px-5 py-2 text-sm text-black">
        {t("backToDecks")}
      </button>
    </section>
  );
}
