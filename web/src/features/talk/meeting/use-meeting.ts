// The talk screen's meeting state: which capture runs here, the button and
// chip actions, and the notes saved when a meeting ends.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../../../lib/bridge.ts";
import type { DocumentTitle } from "../../../lib/storage/records.ts";
import { useNativeMeetingCapture } from "./meeting-capture.ts";
import { saveMeetingNotes, withMeetingTitle } from "./meeting-notes.ts";
import { useMeetingTranscription } from "./meeting-transcription.ts";

/** What a chat request carries of the meeting: absent while empty. */
export const MEETING_TRANSCRIPT_LIMIT = 8_000;
export const meetingTranscriptForRequest = (text: string) =>
  text ? text.slice(0, MEETING_TRANSCRIPT_LIMIT) : undefined;

export interface MeetingState {
  isMeetingActive: boolean;
  meetingTranscript: string;
  /** The transcript of the latest render, for requests built outside it. */
  latestMeetingTranscript: { readonly current: string };
  savedDocumentId: string | number | null;
  savingNotes: boolean;
  saveFailed: boolean;
  /** The meeting button: stops and saves, or starts afresh. */
  toggleMeeting: () => Promise<void>;
  /** The chip's button: clears, stopping an active meeting without saving. */
  dismissChip: () => Promise<void>;
  /** The saved chip's close button. */
  closeSavedChip: () => void;
}

export function useMeeting(updateDocumentTitles: (update: (titles: DocumentTitle[]) => DocumentTitle[]) => void) {
  const native = useNativeMeetingCapture();
  const browser = useMeetingTranscription();
  const desktop = isDesktopShell();

  const isMeetingActive = desktop ? native.isCapturing : browser.isTranscribing;
  const meetingTranscript = desktop ? native.transcript : browser.transcript;
  const latestMeetingTranscript = useRef(meetingTranscript);
  useEffect(() => {
    latestMeetingTranscript.current = meetingTranscript;
  }, [meetingTranscript]);

  const [savedDocumentId, setSavedDocumentId] = useState<string | number | null>(null);
  const [savingNotes, setSavingNotes] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);

  const { startCapture, stopCapture, clearTranscript: clearNative, transcriptRef } = native;
  const { startTranscription, stopTranscription, clearTranscript: clearBrowser } = browser;

  const start = desktop ? startCapture : startTranscription;
  const stop = useCallback(async () => {
    if (!desktop) return stopTranscription();
    await stopCapture();
    return transcriptRef.current;
  }, [desktop, stopCapture, stopTranscription, transcriptRef]);
  const clear = desktop ? clearNative : clearBrowser;

  const saveNotes = useCallback(
    async (transcript: string) => {
      if (!transcript.trim()) return;
      setSavingNotes(true);
      setSaveFailed(false);
      try {
        const saved = await saveMeetingNotes(transcript);
        if (saved) {
          setSavedDocumentId(saved.id);
          updateDocumentTitles((titles) => withMeetingTitle(titles, saved));
        }
      } catch {
        setSaveFailed(true);
      } finally {
        setSavingNotes(false);
      }
    },
    [updateDocumentTitles],
  );

  // One meeting ends once: another click while it finishes neither stops nor saves again.
  const ending = useRef(false);
  const toggleMeeting = useCallback(async () => {
    if (isMeetingActive) {
      if (ending.current) return;
      ending.current = true;
      try {
        const transcript = await stop();
        if (transcript.trim()) await saveNotes(transcript);
      } finally {
        ending.current = false;
      }
      return;
    }
    clear();
    setSavedDocumentId(null);
    await start();
  }, [clear, isMeetingActive, saveNotes, start, stop]);

  const dismissChip = useCallback(async () => {
    clear();
    const stopping = isMeetingActive ? stop() : null;
    setSavedDocumentId(null);
    setSaveFailed(false);
    await stopping;
  }, [clear, isMeetingActive, stop]);

  const closeSavedChip = useCallback(() => {
    clear();
    setSavedDocumentId(null);
  }, [clear]);

  const state: MeetingState = {
    isMeetingActive,
    meetingTranscript,
    latestMeetingTranscript,
    savedDocumentId,
    savingNotes,
    saveFailed,
    toggleMeeting,
    dismissChip,
    closeSavedChip,
  };
  return state;
}
