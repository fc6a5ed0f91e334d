import { useEffect, useRef, useState } from "react";
import { encodeShareCode } from "./exchange.ts";
import type { Deck } from "./grading.ts";
import { useLearnText } from "./learn-text.ts";

export const CODE_COPIED_MS = 1_500;

export function SharePanel({ deck }: { deck: Deck }) {
  const t = useLearnText();
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  if (!open)
    return (
      <button type="button" onClick={() => setOpen(true)} className="text-xs text-zinc-400 hover:text-white">
        {t("shareDeck")}
      </button>
    );
  const code = encodeShareCode(deck);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
    } catch {
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), CODE_COPIED_MS);
  };
  return (
    <div className="mt-3 w-full rounded-xl border border-white/10 bg-black p-3">
      <div className="flex items-center justify-between">
        <p className="text-xs text-zinc-300">{t("shareCodeLabel")}</p>
        <button type="button" onClick={() => setOpen(false)} className="text-xs text-zinc-400">
          {t("close")}
        </button>
      </div>
      <textarea
        readOnly
        rows={3}
        value={code}
        aria-label={t("shareCodeLabel")}
        onFocus={(e) => e.currentTarget.select()}
        className="mt-2 w-full rounded-lg border border-white/10 bg-zinc-950 p-2 font-mono text-[11px] break-all text-zinc-200"
      />
      <button
        type="button"
        onClick={() => void copy()}
        className="mt-2 rounded-full border border-white/15 px-3 py-1 text-xs text-white"
      >
        {copied ? t("copied") : t("copyCode")}
      </button>
    </div>
  );
}
