// The frame both permit dialogs share: the dimmed layer, the panel, and its
// head with the title and the close button.
import type { ReactNode } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { Dialog } from "../../lib/ui/dialog.tsx";

export function PermitDialog({
  title,
  onClose,
  panelClassName,
  headClassName,
  children,
}: {
  title: string;
  onClose: () => void;
  panelClassName: string;
  headClassName: string;
  children: ReactNode;
}) {
  const t = useTranslations("permits");
  return (
    <Dialog
      label={title}
      onDismiss={onClose}
      backdropClassName="bg-black/70"
      className="flex items-center justify-center p-4"
    >
      <div className={`w-full rounded-2xl border border-white/10 bg-zinc-950 ${panelClassName}`}>
        <div className={`flex items-center justify-between gap-3 ${headClassName}`}>
          <h2 className="text-base font-medium text-white">{title}</h2>
          <button
            type="button"
            aria-label={t("close")}
            onClick={onClose}
            className="rounded px-2 text-zinc-300 hover:text-white"
          >
            x
          </button>
        </div>
        {children}
      </div>
    </Dialog>
  );
}
