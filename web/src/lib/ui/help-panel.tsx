import { Link } from "react-router";
import { useTranslations } from "../i18n.tsx";
import { Dialog } from "./dialog.tsx";

export interface HelpPanelProps {
  onClose: () => void;
  onReplayWalkthrough: () => void;
}

const SECTIONS = ["hearsYou", "remembers", "acts", "forms"] as const;
const KEY_ROWS = [
  ["Space", "pushToTalk"],
  ["M", "muteMic"],
  ["Esc", "interrupt"],
] as const;

/** The Talk screen's side panel: what the companion does, its keys, and the tour again. */
export function HelpPanel({ onClose, onReplayWalkthrough }: HelpPanelProps) {
  const t = useTranslations("help");

  // Escape and a click beside the panel close it, as its close button does.
  return (
    <Dialog label="Orva" onDismiss={onClose} backdropClassName="backdrop:bg-black/30 backdrop:backdrop-blur-sm">
      <aside className="fixed inset-y-0 right-0 flex w-80 flex-col border-l border-white/5 bg-zinc-950/95 text-white backdrop-blur-xl">
        <div className="flex items-center justify-between px-6 pt-[max(1.5rem,calc(env(safe-area-inset-top)+0.5rem))] pb-4">
          <h2 className="text-xs tracking-[0.3em] text-zinc-400 uppercase">Orva</h2>
          <button type="button" aria-label="Close" onClick={onClose} className="p-1 text-zinc-500 hover:text-white">
            <svg viewBox="0 0 24 24" className="h-4 w-4" fill="none" stroke="currentColor" strokeWidth="2">
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </div>
        {/* Focusable, so the keyboard can scroll it: it holds no control of its own. */}
        <div tabIndex={0} role="region" aria-label="Orva" className="flex-1 overflow-y-auto px-6 pb-6">
          <p className="mb-8 text-xl leading-snug font-light text-zinc-200">{t("tagline")}</p>
          {SECTIONS.map((section) => (
            <section key={section} className="border-t border-white/5 py-5">
              <h3 className="mb-2 text-sm font-medium text-zinc-200">{t(`${section}Title`)}</h3>
              <p className="text-sm leading-relaxed text-zinc-500">{t(`${section}Body`)}</p>
            </section>
          ))}
          <section className="border-t border-white/5 py-5">
            <h3 className="mb-3 text-sm font-medium text-zinc-200">{t("shortcutsTitle")}</h3>
            <ul className="flex flex-col gap-2">
              {KEY_ROWS.map(([cap, label]) => (
                <li key={cap} className="flex items-center gap-3 text-sm text-zinc-400">
                  <kbd className="min-w-[44px] rounded-md border border-white/10 bg-white/5 px-2 py-1 text-center font-mono text-xs text-zinc-300">
                    {cap}
                  </kbd>
                  {t(label)}
                </li>
              ))}
            </ul>
          </section>
        </div>
        <div className="border-t border-white/5 px-6 pt-4 pb-[max(1.5rem,env(safe-area-inset-bottom))]">
          <button
            type="button"
            onClick={() => {
              onClose();
              onReplayWalkthrough();
            }}
            className="w-full rounded-full border border-white/15 py-2.5 text-sm text-zinc-200 hover:border-white/40"
          >
            {t("replayTour")}
          </button>
          <Link
            to="/support"
            onClick={onClose}
            className="mt-3 block text-center text-xs text-zinc-500 hover:text-zinc-400"
          >
            Support
          </Link>
        </div>
      </aside>
    </Dialog>
  );
}

export default HelpPanel;
