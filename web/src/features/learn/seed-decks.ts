// The three starter decks every new deck list begins with.
import type { Deck, LearnQuestion } from "./grading.ts";
import { newReview } from "./schedule.ts";

export const short = (id: string, prompt: string, answer: string, topic: string, accept?: string[]): LearnQuestion => ({
  id,
  kind: "short",
  prompt,
  answer,
  topic,
  ...(accept ? { accept } : {}),
});
export const mcq = (id: string, prompt: string, answer: number, options: string[], topic: string): LearnQuestion => ({
  id,
  kind: "mcq",
  prompt,
  answer,
  options,
  topic,
});
export const numeric = (
  id: string,
  prompt: string,
  answer: number,
  tolerance: number,
  topic: string,
): LearnQuestion => ({
  id,
  kind: "numeric",
  prompt,
  answer,
  tolerance,
  topic,
});

const SEEDS: readonly { id: string; title: string; subtitle: string; questions: LearnQuestion[] }[] = [
  {
    id: "seed-spanish-101",
    title: "Spanish — Everyday Words",
    subtitle: "EN → ES · vocabulary",
    questions: [
      short("es-hello", "“hello” in Spanish", "hola", "greetings", ["¡hola!"]),
      short("es-thanks", "“thank you” in Spanish", "gracias", "greetings"),
      short("es-please", "“please” in Spanish", "por favor", "greetings"),
      short("es-water", "“water” in Spanish", "agua", "food & drink", ["el agua"]),
      short("es-bread", "“bread” in Spanish", "pan", "food & drink", ["el pan"]),
      short("es-house", "“house” in Spanish", "casa", "home", ["la casa"]),
      short("es-friend", "“friend” in Spanish (m.)", "amigo", "people", ["el amigo"]),
      short("es-good", "“good” in Spanish (m. sing.)", "bueno", "adjectives"),
      mcq("es-cat", "Which word means “cat”?", 1, ["perro", "gato", "pájaro", "pez"], "animals"),
      mcq("es-numbers", "“seven” in Spanish is…", 1, ["seis", "siete", "ocho", "nueve"], "numbers"),
    ],
  },
  {
    id: "seed-general-knowledge",
    title: "General Knowledge",
    subtitle: "mixed trivia",
    questions: [
      mcq("gk-capital-fr", "Capital of France?", 2, ["Lyon", "Marseille", "Paris", "Nice"], "geography"),
      short("gk-capital-jp", "Capital of Japan?", "tokyo", "geography"),
      mcq("gk-planet", "Largest planet in the solar system?", 2, ["Earth", "Saturn", "Jupiter", "Neptune"], "science"),
      numeric("gk-speed-light", "Speed of light in vacuum, in km/s (within 1000):", 299792, 1000, "science"),
      numeric("gk-continents", "How many continents are there?", 7, 0, "geography"),
      short("gk-romeo-author", "Who wrote “Romeo and Juliet”? (surname)", "shakespeare", "literature", [
        "william shakespeare",
      ]),
      short("gk-water-formula", "Chemical formula for water?", "h2o", "science"),
      numeric("gk-elements", "How many elements are in the periodic table? (within 2)", 118, 2, "science"),
    ],
  },
  {
    id: "seed-world-capitals",
    title: "World Capitals",
    subtitle: "country → capital",
    questions: [
      short("cap-ca", "Capital of Canada?", "ottawa", "americas"),
      short("cap-au", "Capital of Australia?", "canberra", "oceania"),
      short("cap-br", "Capital of Brazil?", "brasilia", "americas", ["brasília"]),
      short("cap-eg", "Capital of Egypt?", "cairo", "africa"),
      short("cap-de", "Capital of Germany?", "berlin", "europe"),
      mcq("cap-ng", "Capital of Nigeria?", 1, ["Lagos", "Abuja", "Kano", "Ibadan"], "africa"),
      mcq("cap-tr", "Capital of Turkey?", 2, ["Istanbul", "Izmir", "Ankara", "Bursa"], "europe"),
    ],
  },
];

export const SEED_DECK_IDS: readonly string[] = SEEDS.map((s) => s.id);

/** The starter decks made afresh: created now, every card new. */
export function seedDecks(now: number): Deck[] {
  return SEEDS.map((s) => ({
    id: s.id,
    title: s.title,
    subtitle: s.subtitle,
    seeded: true,
    createdAt: now,
    cards: s.questions.map((q) => ({ question: { ...q }, review: newReview(now) })),
  }));
}

export const SEED_DECKS: readonly Deck[] = seedDecks(0);
