// The facts the companion has learned about the user, and the persona addendum
// that reflection writes; both live in the metadata table and travel with the context push.
import { getMetadata, setMetadata } from "../storage/metadata.ts";
import { isRecord } from "./remote.ts";
import { scheduleMemoryContextPush } from "./sync.ts";

export type ProfileFacts = Record<string, unknown>;

/** The stored profile; an empty or unreadable one is an empty object. */
export async function getProfile(): Promise<ProfileFacts> {
  try {
    const parsed: unknown = JSON.parse(await getMetadata("profile"));
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function saveProfile(facts: ProfileFacts): Promise<void> {
  return setMetadata("profile", JSON.stringify(facts));
}

/** Sets one fact, then schedules a context push (not awaited). */
export async function updateProfileField(key: string, value: unknown): Promise<void> {
  const facts = await getProfile();
  facts[key] = value;
  await saveProfile(facts);
  void scheduleMemoryContextPush();
}

export function getPersonaAddendum(): Promise<string> {
  return getMetadata("persona_addendum");
}

export function setPersonaAddendum(text: string): Promise<void> {
  return setMetadata("persona_addendum", text);
}
