// One practice run over a batch of cards: answer, see the verdict, rate the recall, next card.
import { useRef, useState, type FormEvent, type ReactNode } from "react";
import {
  expectedText,
  gradeAnswers,
  isAnswerCorrect,
  type Deck,
  type GivenAnswer,
  type GradeResult,
  type StudyCard,
} from "./grading.ts";
import { useLearnText, type LearnTextKey } from "./learn-text.ts";
import { scheduleReview } from "./schedule.ts";
import { SessionSummary } from "./session-summary.tsx";
import { SpeakAnswer, speechAnswersAvailable, type SpokenResult } from "./speak-answer.tsx";

export const RATING_BUTTONS: readonly { grade: number; key: LearnTextKey; tone: string }[] = [
  { grade: 0, key: "rate0", tone: "border-red-500/40 text-red-300" },
  { grade: 1, key: "rate1", tone: "border-red-500/40 text-red-300" },
  { grade: 2, key: "rate2", tone: "border-amber-500/40 text-amber-300" },
  { grade: 3, key: "rate3", tone: "border-amber-500/40 text-amber-300" },
  { grade: 4, key: "rate4", tone: "border-emerald-500/40 text-emerald-300" },
  { grade: 5, key: "rate5", tone: "border-emerald-500/40 text-emerald-300" },
];

export interface StudySessionProps {
  deck: Deck;
  batch: StudyCard[];
  nowMs: number;
  /** The batch's cards with their new reviews, once the last card is rated. */
  onFinish: (reviewed: StudyCard[]) => void;
  onExit: () => void;
  /** The summary's credential panel for a session's score. */
  credential: (score: number) => ReactNode;
}

function speakable(card: StudyCard): string {
  const q = card.question;
  if (q.kind !== "short" && !(q.kind === "mcq" && (q.options?.length ?? 0) > 0)) return "";
  return expectedText(q).trim();
}

export function StudySession({ deck, batch, nowMs, onFinish, onExit, credential }: StudySessionProps) {
  const t = useLearnText();
  const [index, setIndex] = useState(0);
  const [pick, setPick] = useState<number | null>(null);
  const [text, setText] = useState("");
  const [heard, setHeard] = useState<string | null>(null);
  const [checked, setChecked] = useState<{ given: GivenAnswer; right: boolean } | null>(null);
  const [speaking, setSpeaking] = useState(false);
  const [summary, setSummary] = useState<GradeResult | null>(null);
  const answers = useRef<Record<string, GivenAnswer>>({});
  const reviewed = useRef<StudyCard[]>([]);

  if (summary) return <SessionSummary result={summary} onBack={onExit} credential={credential} />;
  const card = batch[index]!;
  const q = card.question;
  const expected = speakable(card);
  const canSpeak = expected !== "" && speechAnswersAvailable();

  const check = (given: GivenAnswer) => {
    answers.current[q.id] = given;
    setChecked({ given, right: isAnswerCorrect(q, given) });
  };
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (q.kind === "mcq" ? pick === null : text.trim() === "") return;
    check(q.kind === "mcq" ? pick : text);
  };
  const onSpoken = ({ transcript, ok }: SpokenResult) => {
    setHeard(transcript);
    setText(transcript);
    check(ok ? expected : transcript);
  };
  const rate = (grade: number) => {
    reviewed.current.push({ question: q, review: scheduleReview(card.review, grade, nowMs) });
    if (index + 1 >= batch.length) {
      onFinish(reviewed.current);
      setSummary(
        gradeAnswers({ id: deck.id, title: deck.title, questions: batch.map((c) => c.question) }, answers.current),
      );
      return;
    }
    setIndex(index + 1);
    setPick(null);
    setText("");
    setHeard(null);
    setChecked(null);
    setSpeaking(false);
  };
  const skip = () => {
    answers.current[q.id] = "";
    rate(0);
  };

  const right = Number(q.answer);
  return (
    <section aria-label={t("sessionTitle", { deck: deck.title })}>
      <div className="flex items-center justify-between gap-4 text-xs text-zinc-400">
        <span>{t("cardOf", { i: index + 1, n: batch.length })}</span>
        <button type="button" onClick={onExit} className="rounded-full border border-white/15 px-3 py-1 text-zinc-300">
          {t("endSession")}
        </button>
      </div>
      <div className="mt-3 h-1 rounded-full bg-zinc-900" aria-hidden="true">
        <div className="h-1 rounded-full bg-violet-400" style={{ width: `${(index / batch.length) * 100}%` }} />
      </div>
      <div className="mt-6 rounded-2xl border border-white/10 bg-zinc-950 p-6" key={q.id}>
        {q.topic && (
          <span className="rounded-full bg-white/5 px-2 py-0.5 text-[10px] text-zinc-300 capitalize">{q.topic}</span>
        )}
        <h2 className="mt-3 text-lg text-white">{q.prompt}</h2>
        {checked === null ? (
          <form onSubmit={submit} className="mt-5">
            {canSpeak && (
              <button
                type="button"
                aria-pressed={speaking}
                onClick={() => setSpeaking((s) => !s)}
                className="mb-3 rounded-full border border-white/15 px-3 py-1 text-xs text-zinc-200"
              >
                {t("speakToggle")}
              </button>
            )}
            {speaking && (
              <SpeakAnswer
                answer={expected}
                ignoreDiacritics
                onResult={onSpoken}
                onUnavailable={() => setSpeaking(false)}
              />
            )}
            {q.kind === "mcq" ? (
              <div className="grid gap-2 sm:grid-cols-2">
                {(q.options ?? []).map((option, i) => (
                  <button
                    key={i}
                    type="button"
                    aria-pressed={pick === i}
                    onClick={() => setPick(i)}
                    className={`rounded-xl border px-4 py-2 text-start text-sm ${
                      pick === i ? "border-white bg-white/10 text-white" : "border-white/10 text-zinc-300"
                    }`}
                  >
                    {option}
                  </button>
                ))}
              </div>
            ) : (
              <input
                aria-label={t("answerField")}
                value={text}
                inputMode={q.kind === "numeric" ? "decimal" : undefined}
                onChange={(e) => setText(e.target.value)}
                placeholder={speaking ? t("speakTypeInstead") : t("typeAnswer")}
                className="w-full rounded-xl border border-white/10 bg-black px-4 py-2 text-sm text-white placeholder:text-zinc-500"
              />
            )}
            <div className="mt-4 flex gap-3">
              <button
                type="submit"
                disabled={q.kind === "mcq" ? pick === null : text.trim() === ""}
                className="rounded-full bg-white px-5 py-2 text-sm text-black disabled:opacity-50"
              >
                {t("submit")}
              </button>
              <button type="button" onClick={skip} className="rounded-full px-4 py-2 text-sm text-zinc-300">
                {t("skip")}
              </button>
            </div>
          </form>
        ) : (
          <div className="mt-5">
            {q.kind === "mcq" && (
              <ul className="grid gap-2 sm:grid-cols-2">
                {(q.options ?? []).map((option, i) => (
                  <li
                    key={i}
                    className={`rounded-xl border px-4 py-2 text-sm ${
                      i === right
                        ? "border-emerald-500/60 text-emerald-300"
                        : i === checked.given
                          ? "border-red-500/60 text-red-300"
                          : "border-white/5 text-zinc-500"
                    }`}
                  >
                    {option}
                  </li>
                ))}
              </ul>
            )}
            <p role="status" className={`mt-4 text-sm ${checked.right ? "text-emerald-300" : "text-red-300"}`}>
              {checked.right ? t("correct") : t("incorrect")}
            </p>
            {!(q.kind === "mcq" && checked.right) && (
              <p className="mt-1 text-sm text-zinc-300">{t("answerWas", { answer: expectedText(q) })}</p>
            )}
            {heard !== null && <p className="mt-1 text-sm text-zinc-400">{t("speakHeard", { heard })}</p>}
            <p className="mt-5 text-xs text-zinc-400">{t("rateRecall")}</p>
            <div className="mt-2 flex flex-wrap gap-2">
              {RATING_BUTTONS.map((b) => (
                <button
                  key={b.grade}
                  type="button"
                  onClick={() => rate(b.grade)}
                  className={`rounded-full border px-3 py-1 text-xs ${b.tone}`}
                >
                  {b.grade} · {t(b.key)}
                </button>
              ))}
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
