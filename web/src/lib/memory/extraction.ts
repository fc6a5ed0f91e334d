// Growing the companion's picture of the user from the conversation: entity
// extraction after every exchange, reflection every tenth, and the one-line
// usage pattern each request carries. Every failure is silent.
import { getAccessToken } from "../token-store.ts";
import {
  addRelationship,
  deleteEntity,
  getMetadata,
  newestConversations,
  newestConversationTimes,
  setMetadata,
  topEntities,
  upsertEntity,
} from "../storage/local-store.ts";
import { getPersonaAddendum, setPersonaAddendum } from "./profile.ts";
import { isRecord, postJson, readJson } from "./remote.ts";
import { scheduleMemoryContextPush } from "./sync.ts";

export interface MemoryExtraction {
  entities: Array<{ id: string; type: string; name: string; confidence: number }>;
  relationships: Array<{ fromId: string; toId: string; type: string; weight?: number }>;
  deletions?: string[];
}

export const REFLECT_EVERY = 10;
export const REFLECT_TURNS = 20;
export const PATTERN_TURNS = 200;
export const PATTERN_MIN_TURNS = 5;
export const PATTERN_ENTITIES = 8;
export const PATTERN_NAMED = 5;
const REFLECTION_COUNT_KEY = "reflection_count";

async function post(path: string, token: string, body: unknown): Promise<unknown> {
  const response = await postJson(path, token, body);
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    throw new Error(`${path}: ${response.status}`);
  }
  return readJson(response);
}

/** Folds what the service finds in one exchange into the local graph. Never fails. */
export async function extractMemories(userMessage: string, assistantMessage: string): Promise<void> {
  try {
    const token = getAccessToken();
    if (!token) return;
    const reply = await post("/api/memory/extract", token, { userMessage, assistantMessage });
    if (!isRecord(reply)) return;
    const { entities, relationships, deletions } = reply as Partial<MemoryExtraction>;
    // Deletions finish first, so an entity the same reply deletes and lists again stays.
    if (Array.isArray(deletions) && deletions.length > 0) {
      await Promise.all(deletions.map((id) => deleteEntity(String(id))));
    }
    await Promise.all([
      ...(Array.isArray(entities) ? entities : []).map((e) => upsertEntity(e)),
      ...(Array.isArray(relationships) ? relationships : []).map((r) =>
        addRelationship(r.fromId, r.toId, r.type, typeof r.weight === "number" ? r.weight : 1),
      ),
    ]);
    void scheduleMemoryContextPush();
  } catch {
    // what was written stays; the next exchange tries again
  }
}

/** Every tenth call, sends the 20 newest turns for reflection and keeps the persona addendum. Never fails. */
export async function maybeReflect(): Promise<void> {
  try {
    const count = (Number.parseInt(await getMetadata(REFLECTION_COUNT_KEY), 10) || 0) + 1;
    await setMetadata(REFLECTION_COUNT_KEY, String(count));
    if (count < REFLECT_EVERY) return;
    await setMetadata(REFLECTION_COUNT_KEY, "0");
    const token = getAccessToken();
    if (!token) return;
    const turns = await newestConversations(REFLECT_TURNS);
    const reply = await post("/api/memory/reflect", token, { turns });
    const addendum = isRecord(reply) && typeof reply.personaAddendum === "string" ? reply.personaAddendum : "";
    if (addendum !== "") {
      await setPersonaAddendum(addendum);
      void scheduleMemoryContextPush();
    }
  } catch {
    // the counter stays reset: the next reflection comes ten exchanges later
  }
}

export function partOfDay(hour: number): "morning" | "afternoon" | "evening" | "night" {
  if (hour >= 5 && hour <= 11) return "morning";
  if (hour >= 12 && hour <= 16) return "afternoon";
  if (hour >= 17 && hour <= 20) return "evening";
  return "night";
}

/** The user's habits in a line: usual time of day, recurring topics, the persona addendum. */
export async function buildUsagePatterns(): Promise<string> {
  // Read at once (one message to the shell); only the turns' times are needed, not their texts.
  const [times, entities, addendum] = await Promise.all([
    newestConversationTimes(PATTERN_TURNS).catch(() => []),
    topEntities(PATTERN_ENTITIES).catch(() => []),
    getPersonaAddendum(),
  ]);
  const sentences: string[] = [];
  if (times.length >= PATTERN_MIN_TURNS) {
    const perHour = new Array<number>(24).fill(0);
    for (const t of times) perHour[new Date(t).getHours()]++;
    let busiest = 0;
    for (let h = 1; h < 24; h++) if (perHour[h] > perHour[busiest]) busiest = h;
    sentences.push(`The user most often talks to Orva in the ${partOfDay(busiest)}.`);
  }
  if (entities.length > 0) {
    sentences.push(
      `Recurring topics and people: ${entities
        .slice(0, PATTERN_NAMED)
        .map((e) => e.name)
        .join(", ")}.`,
    );
  }
  if (addendum.trim() !== "") sentences.push(addendum.trim());
  return sentences.join(" ");
}
