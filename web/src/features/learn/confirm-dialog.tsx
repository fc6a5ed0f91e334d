import { Dialog } from "../../lib/ui/dialog.tsx";
import { useLearnText } from "./learn-text.ts";

/** The yes/no question before a destructive step; drawn by the page, so the shell needs no grant. */
export function ConfirmDialog({ question, onAnswer }: { question: string; onAnswer: (yes: boolean) => void }) {
  const t = useLearnText();
  return (
    <Dialog
      label={question}
      onDismiss={() => onAnswer(false)}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/70"
    >
      <div className="w-full max-w-sm rounded-2xl border border-white/10 bg-zinc-950 p-6">
        <p className="text-sm text-white">{question}</p>
        <div className="mt-6 flex justify-end gap-3">
          <button
            type="button"
            onClick={() => onAnswer(false)}
            className="rounded-full px-4 py-2 text-sm text-zinc-300"
          >
            {t("confirmNo")}
          </button>
          <button
            type="button"
            onClick={() => onAnswer(true)}
            className="rounded-full bg-red-500 px-4 py-2 text-sm text-white"
          >
            {t("confirmYes")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
