// The page's texts: the "learn" namespace, else these English texts with "{name}" filled in.
import { useTranslations, type TranslationValues } from "../../lib/i18n.tsx";

export const LEARN_FALLBACK_TEXTS = {
  title: "Learn",
  subtitle: "Flash cards that come back just before you would forget them.",
  tabDecks: "Decks",
  tabCreate: "Create",
  newLabel: "New",
  dueLabel: "Due",
  learnedLabel: "Learned",
  cardsCount: "{n} cards",
  allCaughtUp: "All caught up",
  nextReview: "Next review {when}",
  practiceDue: "Practice {n} due",
  reviewAhead: "Review ahead",
  deleteDeck: "Delete",
  confirmDelete: "Delete this deck and its progress?",
  confirmYes: "Yes",
  confirmNo: "No",
  restoreStarters: "Restore starter decks",
  noDecks: "No decks yet",
  noDecksHint: "Create a deck on the Create tab to start practicing.",
  cardOf: "Card {i} of {n}",
  typeAnswer: "Type your answer…",
  answerField: "Your answer",
  submit: "Check",
  skip: "Skip",
  correct: "Correct",
  incorrect: "Not quite",
  answerWas: "Answer: {answer}",
  rateRecall: "How well did you recall this?",
  rate0: "Blank",
  rate1: "Wrong",
  rate2: "Hard",
  rate3: "OK",
  rate4: "Good",
  rate5: "Easy",
  endSession: "End session",
  sessionTitle: "Practicing {deck}",
  speakToggle: "Speak it",
  speakTitle: "Say the answer",
  speakStart: "Tap to speak",
  speakStop: "Stop & score",
  speakScoring: "Scoring…",
  speakHeard: "Heard: “{heard}”",
  speakTooShort: "That was too short — tap and speak again.",
  speakNoSpeech: "Didn't catch any speech — try again.",
  speakTypeInstead: "Type instead",
  summaryTitle: "Session complete",
  scoreLine: "{correct} / {total} correct",
  weakTopics: "Worth another look",
  noWeakTopics: "No weak topics — nicely done.",
  reviewScheduled: "Reviews scheduled. Come back when cards are due.",
  backToDecks: "Back to decks",
  createHint:
    "Add question / answer pairs. Numeric answers are graded with a small tolerance; text answers ignore case and accents.",
  deckTitleLabel: "Deck title",
  deckTitlePlaceholder: "e.g. French verbs",
  kindShort: "Text",
  kindMcq: "Choice",
  kindNumeric: "Number",
  promptLabel: "Question",
  promptPlaceholder: "What do you want to be asked?",
  answerLabel: "Answer",
  answerPlaceholder: "The correct answer",
  optionsLabel: "Options (one per line; mark the correct one)",
  topicLabel: "Topic (optional)",
  topicPlaceholder: "e.g. greetings",
  addCard: "Add card",
  removeCard: "Remove",
  pendingCards: "{n} cards added",
  saveDeck: "Save deck",
  needTitle: "Give the deck a title.",
  needCards: "Add at least one card.",
  timeNow: "now",
  timeInMin: "in {n}m",
  timeInHour: "in {n}h",
  timeInDay: "in {n}d",
  timeTomorrow: "tomorrow",
} as const;

export type LearnTextKey = keyof typeof LEARN_FALLBACK_TEXTS;
export type LearnText = (key: LearnTextKey, values?: TranslationValues) => string;

function fill(text: string, values: TranslationValues = {}): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

export function useLearnText(): LearnText {
  const t = useTranslations("learn");
  return (key, values) => {
    const text = t(key, values);
    return text === key ? fill(LEARN_FALLBACK_TEXTS[key], values) : text;
  };
}
