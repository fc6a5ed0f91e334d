export interface Shortcut {
  key: string;
  meta: boolean;
  description: string;
  action: string;
}

// The descriptions read the same in every language.
export const SHORTCUTS: readonly Shortcut[] = [
  { key: "t", meta: true, description: "Go to Talk", action: "navigate:/talk" },
  { key: "e", meta: true, description: "Go to Explore", action: "navigate:/explore" },
  { key: "d", meta: true, description: "Go to Documents", action: "navigate:/documents" },
  { key: "p", meta: true, description: "Go to Profile", action: "navigate:/profile" },
  { key: "?", meta: false, description: "Show keyboard shortcuts", action: "toggle:shortcuts" },
];

const NAVIGATE = "navigate:";

export function isApplePlatform(platform: string): boolean {
  return ["Mac", "iPhone", "iPad"].some((word) => platform.includes(word));
}

export function shortcutLabel(shortcut: Shortcut, platform: string): string {
  const key = shortcut.key === "?" ? "?" : shortcut.key.toUpperCase();
  if (!shortcut.meta) return key;
  return `${isApplePlatform(platform) ? "⌘" : "Ctrl+"}${key}`;
}

/** The route a held Control or Meta with this key leads to; the key's case counts. */
export function shortcutRoute(key: string): string | null {
  const entry = SHORTCUTS.find((s) => s.meta && s.key === key && s.action.startsWith(NAVIGATE));
  return entry ? entry.action.slice(NAVIGATE.length) : null;
}
