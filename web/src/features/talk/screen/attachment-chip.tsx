import { useTranslations } from "../../../lib/i18n.tsx";
import { chipText, type PendingAttachments } from "./attachments.ts";

export interface AttachmentChipProps {
  pending: PendingAttachments;
  /** Drops both pending attachments. */
  onClear: () => void;
}

/** What the next turn will carry; a click drops it. Nothing is drawn while nothing is pending. */
export function AttachmentChip({ pending, onClear }: AttachmentChipProps) {
  const t = useTranslations("talk");
  const text = chipText(pending, t);
  if (text === null) return null;
  return (
    <button
      type="button"
      onClick={(event) => {
        event.stopPropagation();
        onClear();
      }}
      className="flex max-w-full items-center gap-2 self-start rounded-full border border-white/15 bg-white/5 px-3 py-1 text-xs text-zinc-300 hover:border-white/30"
    >
      <span className="truncate">{text}</span>
      <svg
        viewBox="0 0 24 24"
        className="h-3 w-3 shrink-0"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        aria-hidden="true"
      >
        <path d="M6 6l12 12M18 6L6 18" />
      </svg>
    </button>
  );
}
