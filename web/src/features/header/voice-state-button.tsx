import { useTranslations } from "../../lib/i18n.tsx";

export interface VoiceStateButtonProps {
  vs: string;
  onTalk: () => void;
}

const LOOKS: Readonly<Record<string, { label: string; dot: string }>> = {
  listening: { label: "listening", dot: "bg-sky-400" },
  thinking: { label: "thinking", dot: "bg-violet-400 animate-pulse" },
  speaking: { label: "stop", dot: "bg-emerald-400 animate-pulse" },
};
const IDLE = { label: "tapToContinue", dot: "bg-zinc-500" };

/** The centred pill: shows what the companion is doing and starts or pauses a conversation. */
export function VoiceStateButton({ vs, onTalk }: VoiceStateButtonProps) {
  const t = useTranslations("talk");
  const look = Object.hasOwn(LOOKS, vs) ? LOOKS[vs]! : IDLE;
  return (
    <button
      type="button"
      data-voice-state={vs}
      onClick={onTalk}
      className={`flex min-w-0 items-center justify-center gap-2 rounded-full border border-white/15 bg-black/40 px-3 py-2 text-center sm:px-4 text-xs leading-tight tracking-wider text-white/80 uppercase backdrop-blur sm:tracking-widest sm:whitespace-nowrap ${
        vs === "idle" ? "animate-pulse" : ""
      }`}
    >
      <span className="relative flex h-2 w-2 shrink-0">
        {vs === "listening" && (
          <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-sky-400 opacity-75" />
        )}
        <span className={`relative inline-flex h-2 w-2 rounded-full ${look.dot}`} />
      </span>
      {t(look.label)}
    </button>
  );
}
