// The meeting button and the meeting status chip of the talk screen's bottom bar.
import type { MouseEvent } from "react";
import { isDesktopShell } from "../../../lib/bridge.ts";
import { useTranslations } from "../../../lib/i18n.tsx";
import { isDesktopApp } from "../../../lib/platform.ts";
import { PeopleIcon } from "../screen/icons.tsx";
import type { MeetingState } from "./use-meeting.ts";

// Clicks on these controls never reach the screen's tap layer behind them.
const own = (action: () => unknown) => (e: MouseEvent) => {
  e.stopPropagation();
  void action();
};

const userAgent = () => (typeof navigator === "undefined" ? "" : navigator.userAgent);

export interface MeetingButtonProps {
  meeting: Pick<MeetingState, "isMeetingActive" | "toggleMeeting">;
}

export function MeetingButton({ meeting }: MeetingButtonProps) {
  const t = useTranslations("talk");
  if (!isDesktopApp({ userAgent: userAgent(), hasDesktopShell: isDesktopShell() })) return null;
  const active = meeting.isMeetingActive;
  const label = t(active ? "stopMeeting" : "transcribeMeeting");
  return (
    <button
      type="button"
      data-control="meeting"
      title={label}
      aria-label={label}
      aria-pressed={active}
      onClick={own(meeting.toggleMeeting)}
      className="flex h-9 w-9 items-center justify-center rounded-full text-white/80 hover:bg-white/10"
    >
      {active ? (
        <span aria-hidden="true" className="block h-3.5 w-3.5 rounded-[2px] bg-red-500" />
      ) : (
        <PeopleIcon size={18} />
      )}
    </button>
  );
}

export type MeetingChipProps = {
  meeting: Pick<
    MeetingState,
    | "isMeetingActive"
    | "meetingTranscript"
    | "savedDocumentId"
    | "savingNotes"
    | "saveFailed"
    | "dismissChip"
    | "closeSavedChip"
  >;
};

const dot = (color: string) => <span aria-hidden="true" className={`h-2 w-2 animate-pulse rounded-full ${color}`} />;

export function MeetingStatusChip({ meeting }: MeetingChipProps) {
  const t = useTranslations("talk");
  const { isMeetingActive, meetingTranscript, savedDocumentId, savingNotes, saveFailed } = meeting;
  if (!isMeetingActive && !meetingTranscript) return null;
  const pill = "flex items-center gap-2 rounded-full border px-3 py-1 text-xs";

  if (savedDocumentId !== null) {
    return (
      <span data-chip="meeting" className="flex items-center gap-1">
        <a
          href={`/documents/${encodeURIComponent(String(savedDocumentId))}`}
          onClick={(e) => e.stopPropagation()}
          className={`${pill} border-white/20 text-white/80`}
        >
          <span aria-hidden="true" className="h-2 w-2 rounded-full bg-green-500" />
          {t("transcriptSaved")}
          <span aria-hidden="true">→</span>
        </a>
        <button
          type="button"
          onClick={own(meeting.closeSavedChip)}
          className="rounded-full px-1 text-xs text-white/60 hover:text-white"
        >
          ×
        </button>
      </span>
    );
  }

  const words = meetingTranscript.split(" ").length;
  const text = isMeetingActive
    ? t("transcribing")
    : savingNotes
      ? t("transcriptSaving", { words })
      : saveFailed
        ? t("transcriptSaveFailed")
        : t("transcriptReady", { words });
  return (
    <button
      type="button"
      data-chip="meeting"
      onClick={own(meeting.dismissChip)}
      className={`${pill} ${saveFailed ? "border-red-500 text-red-400" : "border-white/20 text-white/80"}`}
    >
      {isMeetingActive && dot("bg-red-500")}
      {savingNotes && dot("bg-amber-400")}
      <span>{text}</span>
      <span aria-hidden="true">×</span>
    </button>
  );
}
