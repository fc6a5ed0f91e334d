// The page-wide keyboard shortcuts. Smallest working form until they land.
export function KeyboardShortcuts() {
  return null;
}

export default KeyboardShortcuts;
