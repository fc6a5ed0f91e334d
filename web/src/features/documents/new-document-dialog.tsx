import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { getAccessToken } from "../../lib/token-store.ts";
import { Dialog } from "../../lib/ui/dialog.tsx";
import { createDocument } from "./create-document.ts";
import { DOC_TYPE_LABELS, type DocumentListItem } from "./doc-types.ts";

export interface NewDocumentDialogProps {
  onClose: () => void;
  onCreated: (item: DocumentListItem) => void;
}

/** How long "Created" shows before the dialog hands the document over and closes. */
export const CREATED_PAUSE_MS = 800;

type Phase = "idle" | "working" | "created";

export function NewDocumentDialog({ onClose, onCreated }: NewDocumentDialogProps) {
  const t = useTranslations("documents");
  const [title, setTitle] = useState("");
  const [docType, setDocType] = useState("document");
  const [prompt, setPrompt] = useState("");
  const [phase, setPhase] = useState<Phase>("idle");
  const [error, setError] = useState("");
  const titleField = useRef<HTMLInputElement>(null);
  // The work runs on after a close; its document still reaches the list.
  const handOver = useRef({ onClose, onCreated });
  useEffect(() => {
    handOver.current = { onClose, onCreated };
  });
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pending = useRef<DocumentListItem | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
      // Closed during the pause after "Created": the list still gets the document.
      if (pending.current) handOver.current.onCreated(pending.current);
      pending.current = null;
    };
  }, []);

  const busy = phase !== "idle";
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!title.trim() || busy) return;
    if (!getAccessToken()) {
      setError(t("notSignedIn"));
      return;
    }
    setError("");
    setPhase("working");
    let item: DocumentListItem;
    try {
      item = await createDocument({ title, docType, prompt });
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : t("somethingWrong"));
      setPhase("idle");
      return;
    }
    if (!mounted.current) {
      handOver.current.onCreated(item);
      return;
    }
    setPhase("created");
    pending.current = item;
    timer.current = setTimeout(() => {
      pending.current = null;
      handOver.current.onCreated(item);
      handOver.current.onClose();
    }, CREATED_PAUSE_MS);
  };
  const dismiss = () => onClose();

  const field =
    "mt-1 w-full rounded-lg border border-white/10 bg-black px-3 py-2 text-sm text-white placeholder:text-zinc-500 disabled:opacity-60";
  return (
    <Dialog
      label={t("dialogTitle")}
      onDismiss={dismiss}
      initialFocus={titleField}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/70"
    >
      <form onSubmit={submit} className="w-full max-w-md rounded-2xl border border-white/10 bg-zinc-950 p-6">
        <div className="flex items-center justify-between">
          <h2 className="text-base font-semibold text-white">{t("dialogTitle")}</h2>
          <button type="button" onClick={dismiss} aria-label={t("close")} className="text-zinc-400 hover:text-white">
            ✕
          </button>
        </div>
        <label className="mt-5 block text-xs text-zinc-400">
          {t("titleLabel")}
          <input
            ref={titleField}
            required
            value={title}
            disabled={busy}
            onChange={(e) => setTitle(e.target.value)}
            placeholder={t("titlePlaceholder")}
            className={field}
          />
        </label>
        <label className="mt-4 block text-xs text-zinc-400">
          {t("typeLabel")}
          <select value={docType} disabled={busy} onChange={(e) => setDocType(e.target.value)} className={field}>
            {Object.entries(DOC_TYPE_LABELS).map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label className="mt-4 block text-xs text-zinc-400">
          {t("promptLabel")} <span className="text-zinc-500">{t("optional")}</span>
          <textarea
            rows={3}
            value={prompt}
            disabled={busy}
            onChange={(e) => setPrompt(e.target.value)}
            placeholder={t("promptPlaceholder")}
            className={field}
          />
        </label>
        {error && (
          <p role="alert" className="mt-4 text-sm text-red-400">
            {error}
          </p>
        )}
        <div className="mt-6 flex justify-end gap-3">
          <button
            type="button"
            onClick={onClose}
            disabled={busy}
            className="rounded-full px-4 py-2 text-sm text-zinc-300 disabled:opacity-50"
          >
            {t("cancel")}
          </button>
          <button
            type="submit"
            disabled={!title.trim() || busy}
            className="flex items-center gap-2 rounded-full bg-white px-4 py-2 text-sm text-black disabled:opacity-50"
          >
            {phase === "working" && (
              <span
                aria-hidden="true"
                className="h-3 w-3 animate-spin rounded-full border-2 border-black/30 border-t-black"
              />
            )}
            {phase === "created" && <span aria-hidden="true">✓</span>}
            {phase === "working" ? t("generating") : phase === "created" ? t("created") : t("generate")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
