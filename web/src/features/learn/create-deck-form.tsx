// A deck made by hand: question and answer pairs, then a title.
import { useState } from "react";
import type { Deck, LearnQuestion, QuestionKind, StudyCard } from "./grading.ts";
import { useLearnText } from "./learn-text.ts";
import { makeId, newReview } from "./schedule.ts";

export interface CardForm {
  kind: QuestionKind;
  prompt: string;
  answer: string;
  options: string;
  topic: string;
}

const EMPTY_FORM: CardForm = { kind: "short", prompt: "", answer: "", options: "", topic: "" };

export function cardFormToQuestion(form: CardForm): LearnQuestion | null {
  const prompt = form.prompt.trim();
  if (!prompt) return null;
  const topic = form.topic.trim();
  const base = { id: makeId("q"), prompt, ...(topic ? { topic } : {}) };
  if (form.kind === "mcq") {
    const lines = form.options
      .split("\n")
      .map((l) => l.trim())
      .filter(Boolean);
    if (lines.length < 2) return null;
    const marked = lines.findIndex((l) => l.startsWith("*"));
    return { ...base, kind: "mcq", options: lines.map((l) => l.replace(/^\*\s*/, "")), answer: Math.max(0, marked) };
  }
  const answer = form.answer.trim();
  if (form.kind === "numeric") {
    const n = answer === "" ? NaN : Number(answer);
    return Number.isFinite(n) ? { ...base, kind: "numeric", answer: n, tolerance: 0 } : null;
  }
  return answer ? { ...base, kind: "short", answer } : null;
}

export function CreateDeckForm({ onCreate }: { onCreate: (deck: Deck) => void }) {
  const t = useLearnText();
  const [title, setTitle] = useState("");
  const [form, setForm] = useState<CardForm>(EMPTY_FORM);
  const [pending, setPending] = useState<StudyCard[]>([]);
  const [message, setMessage] = useState("");
  const question = cardFormToQuestion(form);
  const set = (patch: Partial<CardForm>) => setForm((f) => ({ ...f, ...patch }));
  const field =
    "mt-1 w-full rounded-lg border border-white/10 bg-black px-3 py-2 text-sm text-white placeholder:text-zinc-500";

  const add = () => {
    const made = cardFormToQuestion(form);
    if (!made) return;
    setPending((p) => [...p, { question: made, review: newReview(Date.now()) }]);
    setForm({ ...EMPTY_FORM, kind: form.kind, topic: form.topic });
  };
  const save = () => {
    if (!title.trim()) return setMessage(t("needTitle"));
    if (pending.length === 0) return setMessage(t("needCards"));
    onCreate({ id: makeId("deck"), title: title.trim(), createdAt: Date.now(), cards: pending });
    setTitle("");
    setForm(EMPTY_FORM);
    setPending([]);
    setMessage("");
  };
  const kinds: [QuestionKind, "kindShort" | "kindMcq" | "kindNumeric"][] = [
    ["short", "kindShort"],
    ["mcq", "kindMcq"],
    ["numeric", "kindNumeric"],
  ];
  return (
    <section className="rounded-2xl border border-white/10 bg-zinc-950 p-6">
      <p className="text-xs text-zinc-400">{t("createHint")}</p>
      <label className="mt-5 block text-xs text-zinc-400">
        {t("deckTitleLabel")}
        <input
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          placeholder={t("deckTitlePlaceholder")}
          className={field}
        />
      </label>
      <div className="mt-5 flex gap-2">
        {kinds.map(([kind, key]) => (
          <button
            key={kind}
            type="button"
            aria-pressed={form.kind === kind}
            onClick={() => set({ kind })}
            className={`rounded-full border px-3 py-1 text-xs ${
              form.kind === kind ? "border-white text-white" : "border-white/10 text-zinc-400"
            }`}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <label className="mt-4 block text-xs text-zinc-400">
        {t("promptLabel")}
        <input
          value={form.prompt}
          onChange={(e) => set({ prompt: e.target.value })}
          placeholder={t("promptPlaceholder")}
          className={field}
        />
      </label>
      {form.kind === "mcq" ? (
        <label className="mt-4 block text-xs text-zinc-400">
          {t("optionsLabel")}
          <textarea
            rows={4}
            value={form.options}
            onChange={(e) => set({ options: e.target.value })}
            placeholder={"*Paris\nLyon\nNice\nMarseille"}
            className={`${field} font-mono`}
          />
        </label>
      ) : (
        <label className="mt-4 block text-xs text-zinc-400">
          {t("answerLabel")}
          <input
            value={form.answer}
            inputMode={form.kind === "numeric" ? "decimal" : undefined}
            onChange={(e) => set({ answer: e.target.value })}
            placeholder={t("answerPlaceholder")}
            className={field}
          />
        </label>
      )}
      <label className="mt-4 block text-xs text-zinc-400">
        {t("topicLabel")}
        <input
          value={form.topic}
          onChange={(e) => set({ topic: e.target.value })}
          placeholder={t("topicPlaceholder")}
          className={field}
        />
      </label>
      <button
        type="button"
        onClick={add}
        disabled={!question}
        className="mt-4 rounded-full border border-white/15 px-4 py-2 text-sm text-white disabled:opacity-50"
      >
        {t("addCard")}
      </button>
      {pending.length > 0 && (
        <div className="mt-5">
          <p className="text-xs text-zinc-400">{t("pendingCards", { n: pending.length })}</p>
          <ul className="mt-2 space-y-1">
            {pending.map((c) => (
              <li key={c.question.id} className="flex items-center gap-3 text-sm text-zinc-200">
                <span className="text-[10px] text-zinc-400 uppercase">{c.question.kind}</span>
                <span className="min-w-0 flex-1 truncate">{c.question.prompt}</span>
                <button
                  type="button"
                  onClick={() => setPending((p) => p.filter((x) => x !== c))}
                  className="text-xs text-zinc-400"
                >
                  {t("removeCard")}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {message && (
        <p role="alert" className="mt-4 text-sm text-red-300">
          {message}
        </p>
      )}
      <button type="button" onClick={save} className="mt-6 rounded-full bg-white px-5 py-2 text-sm text-black">
        {t("saveDeck")}
      </button>
    </section>
  );
}
