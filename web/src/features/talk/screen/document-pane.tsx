import { Suspense } from "react";
import { Link } from "react-router";
import { useTranslations } from "../../../lib/i18n.tsx";
import { Dialog } from "../../../lib/ui/dialog.tsx";
import { LazyMarkdownContent } from "../../../lib/ui/lazy.ts";
import { useCopied } from "./use-copied.ts";

export const DOCUMENT_COPIED_MS = 2000;

export interface DocumentPaneProps {
  title: string;
  /** The document's text with the body's tags already taken out. */
  content: string;
  /** Known once the store has saved the document; until then the pane says so. */
  savedId: string | null;
  onClose: () => void;
  writeClipboard?: (text: string) => Promise<void>;
}

/** The document a reply wrote, over the screen, with copy and a way to the Documents page. */
export function DocumentPane({ title, content, savedId, onClose, writeClipboard }: DocumentPaneProps) {
  const t = useTranslations("talk");
  const { copied, copy } = useCopied(DOCUMENT_COPIED_MS, writeClipboard);

  return (
    <Dialog
      label={title}
      onDismiss={onClose}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/70 backdrop:backdrop-blur-md"
    >
      <section className="relative flex max-h-[80vh] w-full max-w-2xl flex-col rounded-2xl border border-white/10 bg-black text-white">
        <header className="flex items-center justify-between gap-4 border-b border-white/5 px-6 py-4">
          <h2 className="truncate text-sm font-medium text-zinc-100">{title}</h2>
          <button
            type="button"
            aria-label={t("close")}
            onClick={onClose}
            className="p-1 text-zinc-500 hover:text-white"
          >
            <svg viewBox="0 0 24 24" className="h-4 w-4" fill="none" stroke="currentColor" strokeWidth="2">
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </header>
        <div className="flex-1 overflow-y-auto px-6 py-5">
          <Suspense fallback={null}>
            <LazyMarkdownContent content={content} />
          </Suspense>
        </div>
        <footer className="flex items-center justify-between gap-4 border-t border-white/5 px-6 py-3 text-xs">
          <button
            type="button"
            onClick={() => void copy(content)}
            className="rounded-full border border-white/15 px-4 py-1.5 text-zinc-200 hover:border-white/40"
          >
            {copied ? t("document.copied") : t("document.copy")}
          </button>
          {savedId === null ? (
            <span className="text-zinc-500">{t("document.saving")}</span>
          ) : (
            <Link
              to={`/documents/${encodeURIComponent(savedId)}`}
              onClick={onClose}
              className="text-zinc-300 hover:text-white"
            >
              {t("document.viewInDocuments")}
            </Link>
          )}
        </footer>
      </section>
    </Dialog>
  );
}
