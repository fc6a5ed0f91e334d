import { useState } from "react";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { LazyMarkdownContent } from "../../lib/ui/lazy.ts";
import { splitMeeting, type DocumentMetadata } from "./doc-types.ts";

export interface MeetingDocumentViewProps {
  content: string;
  metadata?: DocumentMetadata;
}

const wordsIn = (text: string) => text.split(/\s+/).filter(Boolean).length;

/** A meeting: its notes, the recording when there is one, and the raw transcript folded away. */
export function MeetingDocumentView({ content, metadata }: MeetingDocumentViewProps) {
  const t = useTranslations("documents");
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  const { notes, transcript } = splitMeeting(content);
  const words = typeof metadata?.word_count === "number" ? metadata.word_count : wordsIn(transcript);
  const minutes = typeof metadata?.duration_s === "number" ? Math.round(metadata.duration_s / 60) : 0;
  const facts = [
    words ? t("words", { count: new Intl.NumberFormat(locale).format(words) }) : "",
    minutes ? t("minutes", { min: minutes }) : "",
  ].filter(Boolean);
  return (
    <div>
      <LazyMarkdownContent content={notes} />
      {metadata?.audio_url && (
        <section className="mt-8">
          <h2 className="text-xs tracking-widest text-zinc-400 uppercase">{t("recording")}</h2>
          <audio controls src={metadata.audio_url} className="mt-3 w-full" />
        </section>
      )}
      {transcript !== "" && (
        <section className="mt-8 rounded-xl border border-white/10">
          <button
            type="button"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
            className="flex w-full items-center justify-between gap-4 px-4 py-3 text-start text-sm text-white"
          >
            <span>{t("fullTranscript")}</span>
            <span className="text-xs text-zinc-400">{facts.join(" · ")}</span>
          </button>
          {open && (
            <pre
              data-transcript
              className="border-t border-white/10 px-4 py-3 font-sans text-sm whitespace-pre-wrap text-zinc-300"
            >
              {transcript}
            </pre>
          )}
        </section>
      )}
    </div>
  );
}
