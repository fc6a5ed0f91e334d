import type { TalkLoop } from "./talk-loop.ts";

// Space presses buttons and toggles switches everywhere else, and both keys are
// text in a field: the loop takes them only when the focus is on none of these.
const CONTROL_SELECTOR = [
  "input",
  "textarea",
  "select",
  "button",
  "a[href]",
  "summary",
  "[contenteditable]:not([contenteditable='false'])",
  "[role='button']",
  "[role='checkbox']",
  "[role='switch']",
  "[role='radio']",
  "[role='link']",
  "[role='textbox']",
  "[role='combobox']",
  "[role='slider']",
  "[role='menuitem']",
  "[role='tab']",
].join(",");

export function isControlTarget(target: EventTarget | null): boolean {
  if (!target || !(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest(CONTROL_SELECTOR) !== null;
}

/** The window's key handler while the loop is started: M mutes, Space is push-to-talk. */
export function attachLoopKeys(loop: TalkLoop, target: Window = window): () => void {
  const down = (event: KeyboardEvent) => {
    if (isControlTarget(event.target)) return;
    if (event.code === "Space") {
      event.preventDefault();
      loop.detector.pushToTalkDown(event.repeat);
    } else if (event.key === "m" || event.key === "M") {
      loop.toggleMute();
    }
  };
  const up = (event: KeyboardEvent) => {
    if (event.code !== "Space") return;
    // The release always ends a hold, wherever the focus went meanwhile.
    if (!isControlTarget(event.target)) event.preventDefault();
    loop.detector.pushToTalkUp();
  };
  target.addEventListener("keydown", down);
  target.addEventListener("keyup", up);
  return () => {
    target.removeEventListener("keydown", down);
    target.removeEventListener("keyup", up);
  };
}
