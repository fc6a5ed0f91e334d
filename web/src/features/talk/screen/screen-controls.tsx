// The Talk screen's bottom controls and text: the controls row, the typed
// message field, the pills at the top and the text pane with its copy control.
import { useState, type MouseEvent, type ReactNode } from "react";
import type { PushToTalkPill } from "../../../lib/audio/voice-detector.ts";
import { useTranslations } from "../../../lib/i18n.tsx";
import { BrainIcon, OutlineIcon } from "./icons.tsx";
import { useCopied } from "./use-copied.ts";

export const REPLY_COPIED_MS = 1500;

// Clicks on the screen's controls never reach the tap layer behind them.
const own = (action: () => unknown) => (event: MouseEvent) => {
  event.stopPropagation();
  void action();
};

const Glyph = ({ children }: { children: ReactNode }) => <OutlineIcon size={18}>{children}</OutlineIcon>;

const GLYPHS = {
  mic: (
    <>
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
    </>
  ),
  micOff: (
    <>
      <path d="M9 9v2a3 3 0 0 0 5.1 2.1M15 10V6a3 3 0 0 0-5.7-1.3" />
      <path d="M5 11a7 7 0 0 0 11.6 5.3M19 11a7 7 0 0 1-.6 2.8M12 18v3M3 3l18 18" />
    </>
  ),
  text: <path d="M4 6h16M4 12h16M4 18h10" />,
  photo: (
    <>
      <path d="M4 8h3l2-3h6l2 3h3v11H4z" />
      <circle cx="12" cy="13" r="3.5" />
    </>
  ),
  screen: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="1.5" />
      <path d="M8 20h8M12 16v4" />
    </>
  ),
  file: <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8zM14 3v5h5" />,
  feedback: <path d="M4 5h16v11H9l-5 4z" />,
  help: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01" />
    </>
  ),
  copy: (
    <>
      <rect x="8" y="8" width="12" height="12" rx="2" />
      <path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2" />
    </>
  ),
  check: <path d="M5 12.5l4.5 4.5L19 7" />,
};

function Control({
  name,
  title,
  label,
  onClick,
  active = false,
  children,
}: {
  name: string;
  title: string;
  /** The accessible name, where it must be spoken and not only hovered. */
  label?: string;
  onClick: () => unknown;
  active?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-control={name}
      title={title}
      aria-label={label}
      onClick={own(onClick)}
      className={`flex h-9 w-9 items-center justify-center rounded-full hover:bg-white/10 ${
        active ? "text-red-500" : "text-white/80"
      }`}
    >
      {children}
    </button>
  );
}

export interface ControlsRowProps {
  started: boolean;
  muted: boolean;
  textShown: boolean;
  screenShare: boolean;
  /** The meeting button, where the platform has one. */
  meetingButton: ReactNode;
  onMute: () => void;
  onToggleText: () => void;
  onPhoto: () => unknown;
  onScreen: () => unknown;
  onFile: () => unknown;
  onFeedback: () => void;
  onModel: () => void;
  onHelp: () => void;
}

export function ControlsRow(props: ControlsRowProps) {
  const t = useTranslations("talk");
  const modelTitle = t("screen.model");
  const helpTitle = t("screen.help");
  return (
    <div className="flex items-center justify-center gap-1 opacity-45 transition-opacity focus-within:opacity-100 hover:opacity-100">
      {props.started && (
        <Control
          name="mute"
          title={props.muted ? t("screen.unmute") : t("screen.mute")}
          onClick={props.onMute}
          active={props.muted}
        >
          <Glyph>{props.muted ? GLYPHS.micOff : GLYPHS.mic}</Glyph>
        </Control>
      )}
      <Control
        name="text"
        title={props.textShown ? t("screen.hideText") : t("screen.showText")}
        onClick={props.onToggleText}
      >
        <Glyph>{GLYPHS.text}</Glyph>
      </Control>
      <Control name="photo" title={t("screen.photo")} onClick={props.onPhoto}>
        <Glyph>{GLYPHS.photo}</Glyph>
      </Control>
      {props.screenShare && (
        <Control name="screen" title={t("screen.shareScreen")} onClick={props.onScreen}>
          <Glyph>{GLYPHS.screen}</Glyph>
        </Control>
      )}
      {props.meetingButton}
      <Control name="file" title={t("screen.attachFile")} onClick={props.onFile}>
        <Glyph>{GLYPHS.file}</Glyph>
      </Control>
      <Control name="feedback" title={t("screen.feedback")} onClick={props.onFeedback}>
        <Glyph>{GLYPHS.feedback}</Glyph>
      </Control>
      <Control name="model" title={modelTitle} label={modelTitle} onClick={props.onModel}>
        <BrainIcon size={18} />
      </Control>
      <Control name="help" title={helpTitle} label={helpTitle} onClick={props.onHelp}>
        <Glyph>{GLYPHS.help}</Glyph>
      </Control>
    </div>
  );
}

export interface MessageFieldProps {
  micOpen: boolean;
  /** True when the text was taken; false leaves it in the field. */
  onSubmit: (text: string) => boolean;
}

/** Invisible until focused; what it cannot send now stays in it. */
export function MessageField({ micOpen, onSubmit }: MessageFieldProps) {
  const t = useTranslations("talk");
  const [value, setValue] = useState("");
  return (
    <form
      onClick={(event) => event.stopPropagation()}
      onSubmit={(event) => {
        event.preventDefault();
        if (onSubmit(value)) setValue("");
      }}
    >
      <input
        name="msg"
        autoComplete="off"
        value={value}
        onChange={(event) => setValue(event.target.value)}
        placeholder={micOpen ? t("screen.typeWhileOpen") : t("screen.typeSomething")}
        className="w-full rounded-full border border-white/10 bg-white/5 px-4 py-2 text-sm text-white opacity-0 transition-opacity duration-300 placeholder:text-zinc-500 focus:opacity-100"
      />
    </form>
  );
}

const dot = (color: string, pulse = false) => (
  <span aria-hidden="true" className={`h-2 w-2 rounded-full ${color} ${pulse ? "animate-pulse" : ""}`} />
);

const pill = "flex items-center gap-2 rounded-full border bg-black/60 px-3 py-1 text-xs backdrop-blur";

export function PushToTalkBadge({ pill: state }: { pill: PushToTalkPill }) {
  const t = useTranslations("talk");
  if (state === null) return null;
  return (
    <div
      data-pill="push-to-talk"
      className="pointer-events-none absolute top-16 left-1/2 z-20 -translate-x-1/2 text-white/80"
    >
      <span className={`${pill} border-white/15`}>
        {state === "recording" ? dot("bg-red-500", true) : dot("bg-amber-400")}
        {state === "recording" ? t("screen.recording") : t("screen.queued")}
      </span>
    </div>
  );
}

export interface NoticePillsProps {
  offline: boolean;
  error: string | null;
  /** The last asked text, which "Retry" asks again; empty offers no retry. */
  lastAsked: string;
  onRetry: () => void;
}

export function NoticePills({ offline, error, lastAsked, onRetry }: NoticePillsProps) {
  const t = useTranslations("talk");
  if (!offline && !error) return null;
  return (
    <div className="pointer-events-none absolute top-24 left-1/2 z-20 flex -translate-x-1/2 flex-col items-center gap-2">
      {offline && (
        <span data-pill="offline" className={`${pill} border-red-500/40 text-red-300`}>
          {dot("bg-red-500")}
          {t("screen.offline")}
        </span>
      )}
      {error && (
        <span role="alert" data-pill="error" className={`${pill} pointer-events-auto border-white/15 text-white/80`}>
          {error}
          {lastAsked && (
            <button type="button" onClick={own(onRetry)} className="underline hover:text-white">
              {t("screen.retry")}
            </button>
          )}
        </span>
      )}
    </div>
  );
}

export interface TextPaneProps {
  line: string;
  reply: string;
  writeClipboard?: (text: string) => Promise<void>;
}

export function TextPane({ line, reply, writeClipboard }: TextPaneProps) {
  const t = useTranslations("talk");
  const { copied, copy } = useCopied(REPLY_COPIED_MS, writeClipboard);
  return (
    <div
      data-pane="text"
      className="group absolute bottom-40 left-4 z-20 max-w-md text-sm text-white"
      onClick={(event) => event.stopPropagation()}
    >
      <p className="truncate text-white/48">{line}</p>
      {reply && (
        <div className="mt-1 flex items-start gap-2">
          <p data-text="reply" className="max-h-[40vh] overflow-y-auto whitespace-pre-wrap text-white/85">
            {reply}
          </p>
          <button
            type="button"
            title={copied ? t("screen.copied") : t("screen.copy")}
            onClick={(event) => {
              event.stopPropagation();
              void copy(reply);
            }}
            className="flex items-center gap-1 text-xs text-white/60 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 hover:text-white"
          >
            <Glyph>{copied ? GLYPHS.check : GLYPHS.copy}</Glyph>
            {copied && t("screen.copied")}
          </button>
        </div>
      )}
    </div>
  );
}
