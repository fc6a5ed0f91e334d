// The yes/no question before a destructive action, drawn by the page (the shell grants pages no
// dialog prompt). Only the yes button runs the action; Escape, a click beside it and no all say no.
import { useRef } from "react";
import { Dialog } from "./dialog.tsx";

export interface ConfirmPromptProps {
  question: string;
  yesLabel: string;
  noLabel: string;
  onAnswer: (yes: boolean) => void;
}

export function ConfirmPrompt({ question, yesLabel, noLabel, onAnswer }: ConfirmPromptProps) {
  const no = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      label={question}
      onDismiss={() => onAnswer(false)}
      initialFocus={no}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/60 backdrop:backdrop-blur-sm"
    >
      <div className="w-full max-w-sm rounded-2xl border border-white/10 bg-zinc-950 p-5">
        <p className="text-sm text-white">{question}</p>
        <div className="mt-5 flex justify-end gap-3">
          <button
            ref={no}
            type="button"
            onClick={() => onAnswer(false)}
            className="rounded-lg px-4 py-2 text-sm text-zinc-300 hover:text-white"
          >
            {noLabel}
          </button>
          <button
            type="button"
            onClick={() => onAnswer(true)}
            className="rounded-lg bg-red-700 px-4 py-2 text-sm font-medium text-white hover:bg-red-600"
          >
            {yesLabel}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
