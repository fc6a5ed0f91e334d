// The deck list, kept whole as one JSON array under one metadata key.
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import type { Deck, StudyCard } from "./grading.ts";
import { seedDecks } from "./seed-decks.ts";
import { validateImportedQuestion } from "./validate-question.ts";

export const DECKS_KEY = "learn_decks";
/** Where an unreadable deck list is kept, so the user's decks can still be recovered. */
export const UNREADABLE_DECKS_KEY = "learn_decks_unreadable";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function storedCard(value: unknown): StudyCard | null {
  if (value === null || typeof value !== "object") return null;
  const { question, review } = value as Partial<StudyCard>;
  const checked = validateImportedQuestion(question);
  const id = (question as { id?: unknown } | undefined)?.id;
  if (!checked || typeof id !== "string" || id === "") return null;
  if (!review || !finite(review.ef) || !finite(review.reps) || !finite(review.intervalDays) || !finite(review.dueAtMs))
    return null;
  // Reviews are applied by question id, so the stored id stays.
  return { question: { ...checked, id }, review };
}

function storedDeck(value: unknown): Deck | null {
  if (value === null || typeof value !== "object") return null;
  const deck = value as Partial<Deck>;
  if (typeof deck.id !== "string" || typeof deck.title !== "string" || !Array.isArray(deck.cards)) {
    console.warn("[learn] a stored deck without an id, title or cards is left out");
    return null;
  }
  const cards = deck.cards.flatMap((c) => {
    const card = storedCard(c);
    if (!card) console.warn(`[learn] a card of deck ${deck.id} cannot be asked and is left out`);
    return card ? [card] : [];
  });
  return { ...(deck as Deck), createdAt: finite(deck.createdAt) ? deck.createdAt : 0, cards };
}

export async function saveDecks(decks: Deck[]): Promise<Deck[]> {
  await setMetadata(DECKS_KEY, JSON.stringify(decks));
  return decks;
}

export async function loadDecks(now: number): Promise<Deck[]> {
  const raw = await getMetadata(DECKS_KEY);
  let parsed: unknown = undefined;
  let unreadable = false;
  if (raw !== "") {
    try {
      parsed = JSON.parse(raw);
      unreadable = !Array.isArray(parsed);
    } catch {
      unreadable = true;
    }
  }
  if (Array.isArray(parsed) && parsed.length > 0) {
    return parsed.flatMap((d) => {
      const deck = storedDeck(d);
      return deck ? [deck] : [];
    });
  }
  if (unreadable) {
    console.warn("[learn] the stored decks could not be read; kept aside before the starter decks are written");
    await setMetadata(UNREADABLE_DECKS_KEY, raw);
  }
  return saveDecks(seedDecks(now));
}

export function upsertDeck(decks: readonly Deck[], deck: Deck): Promise<Deck[]> {
  const at = decks.findIndex((d) => d.id === deck.id);
  return saveDecks(at >= 0 ? decks.map((d, i) => (i === at ? deck : d)) : [...decks, deck]);
}

export function removeDeck(decks: readonly Deck[], id: string): Promise<Deck[]> {
  return saveDecks(decks.filter((d) => d.id !== id));
}

export async function restoreStarterDecks(decks: readonly Deck[], now: number): Promise<Deck[]> {
  const missing = seedDecks(now).filter((s) => !decks.some((d) => d.id === s.id));
  return missing.length > 0 ? saveDecks([...decks, ...missing]) : [...decks];
}
