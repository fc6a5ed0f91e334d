import { useEffect, useRef, useState } from "react";

const clipboardWrite = (text: string) => navigator.clipboard.writeText(text);

/** Copies a text and says so for `ms`; a refused clipboard changes nothing on screen. */
export function useCopied(ms: number, writeClipboard: (text: string) => Promise<void> = clipboardWrite) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async (text: string) => {
    try {
      await writeClipboard(text);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), ms);
  };
  return { copied, copy };
}
