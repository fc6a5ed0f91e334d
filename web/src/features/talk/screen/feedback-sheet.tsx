import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../../lib/i18n.tsx";
import { Dialog } from "../../../lib/ui/dialog.tsx";
import type { VoiceState } from "../../../lib/voice-state.tsx";
import {
  browserDictationDevices,
  createFeedbackDictation,
  FEEDBACK_SENT_MS,
  FEEDBACK_TYPES,
  feedbackReport,
  submitFeedback,
  type DictationDeps,
  type FeedbackDictation,
  type FeedbackReport,
  type FeedbackType,
  type SharedAudio,
} from "./feedback.ts";
import type { ChatMessage } from "./startup.ts";

export interface FeedbackSheetProps {
  /** The conversation so far; the report carries its newest messages. */
  history: readonly ChatMessage[];
  voiceState: VoiceState;
  /** The Talk screen's microphone, which dictation uses or opens. */
  audio: SharedAudio;
  onClose: () => void;
  devices?: Omit<DictationDeps, "audio" | "onText" | "onDictatingChange">;
  submit?: (report: FeedbackReport) => Promise<boolean>;
}

const PLACEHOLDERS = {
  bug: "feedback.placeholderBug",
  idea: "feedback.placeholderIdea",
  question: "feedback.placeholderQuestion",
} as const;

export function FeedbackSheet({
  history,
  voiceState,
  audio,
  onClose,
  devices = browserDictationDevices,
  submit = submitFeedback,
}: FeedbackSheetProps) {
  const t = useTranslations("talk");
  const [type, setType] = useState<FeedbackType>("idea");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [failed, setFailed] = useState(false);
  const [dictating, setDictating] = useState(false);
  const live = useRef(true);
  const sentTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dictation = useRef<FeedbackDictation | null>(null);
  const messageField = useRef<HTMLTextAreaElement>(null);
  const getDictation = () => {
    dictation.current ??= createFeedbackDictation({
      ...devices,
      audio,
      onText: (text) => {
        if (live.current) setMessage((current) => (current === "" ? text : `${current} ${text}`));
      },
      onDictatingChange: (on) => {
        if (live.current) setDictating(on);
      },
    });
    return dictation.current;
  };

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      dictation.current?.stopFeedbackDictation();
      if (sentTimer.current) clearTimeout(sentTimer.current);
    };
  }, []);

  const close = () => {
    dictation.current?.stopFeedbackDictation();
    setMessage("");
    setSent(false);
    onClose();
  };

  const send = async () => {
    if (message.trim() === "" || sending) return;
    setSending(true);
    setFailed(false);
    const ok = await submit(feedbackReport(type, message, history, voiceState));
    if (!live.current) return;
    setSending(false);
    if (!ok) {
      setFailed(true);
      return;
    }
    setSent(true);
    setMessage("");
    sentTimer.current = setTimeout(() => {
      setSent(false);
      onClose();
    }, FEEDBACK_SENT_MS);
  };

  return (
    <Dialog
      label={t("feedback.title")}
      onDismiss={() => {
        if (!sending) close();
      }}
      initialFocus={messageField}
      className="flex items-end justify-center sm:items-center"
      backdropClassName="backdrop:bg-black/60"
    >
      <section className="relative w-full max-w-md rounded-t-2xl border border-white/10 bg-zinc-950 p-6 text-white sm:rounded-2xl">
        <button
          type="button"
          aria-label={t("close")}
          onClick={close}
          className="absolute top-4 right-4 p-1 text-zinc-500 hover:text-white"
        >
          <svg viewBox="0 0 24 24" className="h-4 w-4" fill="none" stroke="currentColor" strokeWidth="2">
            <path d="M6 6l12 12M18 6L6 18" />
          </svg>
        </button>
        {sent ? (
          <div className="py-6 text-center">
            <p className="text-base text-zinc-100">{t("feedback.thanks")}</p>
            <p className="mt-1 text-sm text-zinc-500">{t("feedback.meansALot")}</p>
          </div>
        ) : (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              void send();
            }}
          >
            <h2 className="mb-4 text-sm font-medium text-zinc-200">{t("feedback.title")}</h2>
            <div className="mb-3 flex gap-2">
              {FEEDBACK_TYPES.map((each) => (
                <button
                  key={each}
                  type="button"
                  aria-pressed={type === each}
                  onClick={() => setType(each)}
                  className={`rounded-full px-3 py-1 text-xs ${
                    type === each ? "bg-white text-black" : "border border-white/15 text-zinc-400 hover:text-white"
                  }`}
                >
                  {t(`feedback.${each}`)}
                </button>
              ))}
            </div>
            <div className="relative">
              <textarea
                ref={messageField}
                rows={4}
                value={message}
                onChange={(event) => setMessage(event.target.value)}
                placeholder={dictating ? t("feedback.listening") : t(PLACEHOLDERS[type])}
                className="w-full resize-none rounded-xl border border-white/10 bg-white/5 p-3 pr-10 text-sm text-zinc-100 placeholder:text-zinc-500"
              />
              <button
                type="button"
                title={dictating ? t("feedback.stopDictating") : t("feedback.dictate")}
                onClick={() => void getDictation().dictateFeedback()}
                className={`absolute right-2 bottom-3 p-1 ${dictating ? "text-red-500" : "text-zinc-500 hover:text-white"}`}
              >
                <svg viewBox="0 0 24 24" className="h-4 w-4" fill="none" stroke="currentColor" strokeWidth="1.5">
                  <rect x="9" y="3" width="6" height="11" rx="3" />
                  <path d="M5 11a7 7 0 0 0 14 0M12 18v3" strokeLinecap="round" />
                </svg>
              </button>
            </div>
            {failed && (
              <p role="alert" className="mt-2 text-xs text-red-400">
                {t("feedback.failed")}
              </p>
            )}
            <button
              type="submit"
              disabled={sending || message.trim() === ""}
              className="mt-4 w-full rounded-full bg-white py-2 text-sm text-black disabled:opacity-40"
            >
              {sending ? t("feedback.sending") : t("feedback.send")}
            </button>
          </form>
        )}
      </section>
    </Dialog>
  );
}
