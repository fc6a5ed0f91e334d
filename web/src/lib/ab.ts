import { useSyncExternalStore } from "react";

export type AbVariant = "A" | "B";

const KEY_PREFIX = "orva_ab_";

/** A fixed variant per browser profile and experiment. */
export function getAbVariant(experiment: string): AbVariant {
  let store: Storage;
  try {
    if (typeof localStorage === "undefined") return "A";
    store = localStorage;
  } catch {
    return "A";
  }
  const key = KEY_PREFIX + experiment;
  try {
    const stored = store.getItem(key);
    // Anything but the two variants (hand-edited storage) is drawn afresh.
    if (stored === "A" || stored === "B") return stored;
    const drawn: AbVariant = Math.random() < 0.5 ? "A" : "B";
    store.setItem(key, drawn);
    return drawn;
  } catch {
    return "A";
  }
}

const neverChanges = () => () => {};

export function useAbVariant(experiment: string): AbVariant {
  return useSyncExternalStore(
    neverChanges,
    () => getAbVariant(experiment),
    () => "A",
  );
}
