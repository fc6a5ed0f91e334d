// Flash-card records and grading: how a given answer is judged against a card.

export type QuestionKind = "mcq" | "numeric" | "short";

export interface LearnQuestion {
  id: string;
  kind: QuestionKind;
  prompt: string;
  answer: string | number;
  options?: string[];
  accept?: string[];
  tolerance?: number;
  topic?: string;
}

export interface ReviewState {
  ef: number;
  reps: number;
  intervalDays: number;
  dueAtMs: number;
}

export interface StudyCard {
  question: LearnQuestion;
  review: ReviewState;
}

export interface Deck {
  id: string;
  title: string;
  subtitle?: string;
  seeded?: boolean;
  createdAt: number;
  cards: StudyCard[];
}

export interface GradeResult {
  total: number;
  correct: number;
  pct: number;
  graded: { questionId: string; correct: boolean; topic?: string }[];
  weakTopics: string[];
}

export type GivenAnswer = string | number | null | undefined;

/** Lower case, accents off, only a-z, digits and single spaces: "¡Hola!" and "hola" match. */
export function normalizeAnswer(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9\s]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

function numberIn(given: string | number): number {
  if (typeof given === "number") return given;
  const kept = given.replace(/[^0-9.-]/g, "");
  // Without a digit there is no number: "seven" is not read as 0.
  return /[0-9]/.test(kept) ? Number(kept) : NaN;
}

export function isAnswerCorrect(question: LearnQuestion, given: GivenAnswer): boolean {
  if (given === null || given === undefined || given === "") return false;
  switch (question.kind) {
    case "mcq": {
      if (typeof given === "number") return given === question.answer;
      // Options in a script the normalisation drops (kana) are compared as written.
      const wanted = normalizeAnswer(given);
      const same = wanted
        ? (o: string) => normalizeAnswer(o) === wanted
        : (o: string) => o.trim().toLowerCase() === given.trim().toLowerCase();
      const index = (question.options ?? []).findIndex(same);
      if (index >= 0) return index === question.answer;
      const n = Number(given);
      return Number.isInteger(n) && n === question.answer;
    }
    case "numeric": {
      const value = numberIn(given);
      const expected = Number(question.answer);
      if (!Number.isFinite(value) || !Number.isFinite(expected)) return false;
      return Math.abs(value - expected) <= (question.tolerance ?? 0);
    }
    case "short": {
      const text = normalizeAnswer(String(given));
      if (!text) return false;
      return [question.answer, ...(question.accept ?? [])].some((a) => normalizeAnswer(String(a)) === text);
    }
    default:
      return false;
  }
}

export function gradeAnswers(
  deck: { id: string; title: string; questions: readonly LearnQuestion[] },
  answers: Readonly<Record<string, GivenAnswer>>,
): GradeResult {
  const misses = new Map<string, number>();
  const graded = deck.questions.map((q) => {
    const correct = isAnswerCorrect(q, answers[q.id]);
    if (!correct && q.topic) misses.set(q.topic, (misses.get(q.topic) ?? 0) + 1);
    return { questionId: q.id, correct, ...(q.topic ? { topic: q.topic } : {}) };
  });
  const correct = graded.filter((g) => g.correct).length;
  const total = graded.length;
  // A stable sort keeps the order of first misses among equal counts.
  const weakTopics = [...misses.entries()].sort((a, b) => b[1] - a[1]).map(([topic]) => topic);
  return { total, correct, pct: total === 0 ? 0 : correct / total, graded, weakTopics };
}

/** The text a card expects: the right option of a choice, else the answer itself. */
export function expectedText(question: LearnQuestion): string {
  if (question.kind === "mcq") return question.options?.[Number(question.answer)] ?? "";
  return String(question.answer);
}
