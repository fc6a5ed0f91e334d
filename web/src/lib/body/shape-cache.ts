// Fetched clouds kept in web storage, one key per shape word. That storage
// also holds the sign-in tokens, so the cache keeps only the most recently
// used words and never leaves the storage too full for a token write.

export const SHAPE_CACHE_PREFIX = "orva_shape_v1_";
/** Recency of the cached words, oldest first (outside the prefix, so no word can collide with it). */
export const SHAPE_CACHE_ORDER_KEY = "orva_shape_order";
export const SHAPE_CACHE_LIMIT = 24;
/** Room left free after each cache write: well above a token pair. */
const HEADROOM_PROBE = "x".repeat(16 * 1024);
const PROBE_KEY = "orva_shape_probe";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function cachedWords(store: Storage): string[] {
  const present = new Set<string>();
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (key?.startsWith(SHAPE_CACHE_PREFIX)) present.add(key.slice(SHAPE_CACHE_PREFIX.length));
  }
  let order: unknown;
  try {
    order = JSON.parse(store.getItem(SHAPE_CACHE_ORDER_KEY) ?? "[]");
  } catch {
    order = [];
  }
  const known = Array.isArray(order) ? order.filter((w): w is string => typeof w === "string" && present.has(w)) : [];
  // Words cached without a recorded use count as the oldest.
  const unknown = [...present].filter((w) => !known.includes(w));
  return [...unknown, ...new Set(known)];
}

function saveOrder(store: Storage, words: string[]): void {
  try {
    store.setItem(SHAPE_CACHE_ORDER_KEY, JSON.stringify(words));
  } catch {
    // recency is a hint; the keys themselves stay readable
  }
}

function forget(store: Storage, word: string): void {
  try {
    store.removeItem(SHAPE_CACHE_PREFIX + word);
  } catch {
    // nothing more to free
  }
}

/** The cached cloud of a word, or null when there is none or it does not parse. */
export function readCachedShape(word: string): number[] | null {
  const store = storage();
  if (!store) return null;
  try {
    const text = store.getItem(SHAPE_CACHE_PREFIX + word);
    if (text === null) return null;
    const positions: unknown = JSON.parse(text);
    if (!Array.isArray(positions)) return null;
    saveOrder(store, [...cachedWords(store).filter((w) => w !== word), word]);
    return positions as number[];
  } catch {
    return null;
  }
}

/** Keeps a fetched cloud; false when it was not kept (a full storage is a cache miss). */
export function writeCachedShape(word: string, positions: ArrayLike<number>): boolean {
  const store = storage();
  if (!store) return false;
  const words = [...cachedWords(store).filter((w) => w !== word), word];
  while (words.length > SHAPE_CACHE_LIMIT) forget(store, words.shift()!);
  try {
    store.setItem(SHAPE_CACHE_PREFIX + word, JSON.stringify(Array.from(positions)));
    store.setItem(PROBE_KEY, HEADROOM_PROBE);
    store.removeItem(PROBE_KEY);
  } catch {
    // Too full: neither this cloud nor an older copy of it stays, and the
    // room is left to the keys that matter.
    forget(store, word);
    saveOrder(store, words.slice(0, -1));
    return false;
  }
  saveOrder(store, words);
  return true;
}
