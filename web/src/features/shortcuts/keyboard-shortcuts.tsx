import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { Dialog } from "../../lib/ui/dialog.tsx";
import { SHORTCUTS, shortcutLabel, shortcutRoute } from "./shortcut-table.ts";

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable) return true;
  // Not every engine reports isContentEditable; the attribute is what makes it so.
  return target.closest("[contenteditable]:not([contenteditable='false'])") !== null;
}

function platform(): string {
  return typeof navigator === "undefined" ? "" : navigator.platform;
}

/** Page-wide key combinations, and the overlay that lists them. */
export function KeyboardShortcuts() {
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target)) return;
      if (event.key === "?") {
        event.preventDefault();
        setOpen((current) => !current);
        return;
      }
      if (event.key === "Escape") {
        setOpen(false);
        return;
      }
      if (event.metaKey || event.ctrlKey) {
        const route = shortcutRoute(event.key);
        if (route === null) return;
        event.preventDefault();
        void navigate(route);
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [navigate]);

  return open ? <ShortcutsOverlay onClose={() => setOpen(false)} /> : null;
}

function ShortcutsOverlay({ onClose }: { onClose: () => void }) {
  const t = useTranslations("keyboardShortcuts");
  const closeButton = useRef<HTMLButtonElement>(null);

  return (
    <Dialog
      label={t("ariaLabel")}
      onDismiss={onClose}
      initialFocus={closeButton}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/80"
    >
      <div className="w-full max-w-sm rounded-2xl border border-white/10 bg-zinc-950 p-6 text-white">
        <div className="mb-5 flex items-center justify-between">
          <h2 className="text-sm font-medium tracking-wide">{t("heading")}</h2>
          <button
            ref={closeButton}
            type="button"
            aria-label={t("close")}
            onClick={onClose}
            className="rounded-full p-1 text-zinc-500 hover:text-white"
          >
            <svg viewBox="0 0 24 24" className="h-4 w-4" fill="none" stroke="currentColor" strokeWidth="2">
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </div>
        <ul className="flex flex-col gap-3">
          {SHORTCUTS.map((shortcut) => (
            <li key={shortcut.key} className="flex items-center justify-between text-sm text-zinc-300">
              <span>{shortcut.description}</span>
              <kbd className="min-w-10 rounded-md border border-white/10 bg-white/5 px-2 py-1 text-center font-mono text-xs">
                {shortcutLabel(shortcut, platform())}
              </kbd>
            </li>
          ))}
        </ul>
        <p className="mt-6 text-center text-xs text-zinc-500">{t("dismissHint")}</p>
      </div>
    </Dialog>
  );
}

export default KeyboardShortcuts;
