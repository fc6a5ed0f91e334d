// The Talk screen: the body, the voice loop and everything around it. The root
// layout mounts it once for the page's life and only hides it off "/talk", so
// a conversation, its speech and its timers go on in the background.
import { Suspense, useCallback, useEffect, useState } from "react";
import { track } from "../../../lib/analytics.ts";
import { OFFERED_LOCAL_MODELS } from "../../../lib/local-model/catalog.ts";
import { isModelCached, loadLocalModel } from "../../../lib/local-model/engine.ts";
import { setInferenceMode } from "../../../lib/local-model/inference-mode.ts";
import { lazyChunk, LazyHelpPanel, LazyWalkthrough, LeftOut } from "../../../lib/ui/lazy.ts";
import { useWalkthroughPending } from "../../../lib/ui/walkthrough-pending.ts";
import { AmplitudeOrb } from "./amplitude-orb.tsx";
import { AttachmentChip } from "./attachment-chip.tsx";
import { attachPhoto, attachTextFile, clearAttachments, takeScreenshot } from "./attachments.ts";
import {
  INITIAL_PICKER,
  refreshCachedModels,
  selectInferenceMode,
  selectLocalModel,
  type InferenceDeps,
  type PickerState,
} from "./inference.ts";
import { MeetingButton, MeetingStatusChip } from "../meeting/meeting-controls.tsx";
import { MicrophoneView } from "./microphone-view.tsx";
import { useOffline, useScreenShareSupported } from "./platform-hooks.ts";
import { ControlsRow, MessageField, NoticePills, PushToTalkBadge, TextPane } from "./screen-controls.tsx";
import { useMeeting } from "../meeting/use-meeting.ts";
import { useTalkLoop } from "../loop/use-talk-loop.ts";
import { useStartup, useTalkScreenState, type TalkScreenState } from "./use-talk-screen-state.ts";
import { useTalkTurn, type AskAssistant } from "../turn/use-talk-turn.ts";

// The overlays open on a click: each is a chunk of its own, out of the main script; one that cannot
// be fetched does not open.
const FeedbackSheet = lazyChunk(
  "feedback sheet",
  () => import("./feedback-sheet.tsx").then((m) => ({ default: m.FeedbackSheet })),
  LeftOut,
);
const DocumentPane = lazyChunk(
  "document pane",
  () => import("./document-pane.tsx").then((m) => ({ default: m.DocumentPane })),
  LeftOut,
);
const ModelPicker = lazyChunk(
  "model picker",
  () => import("./model-picker.tsx").then((m) => ({ default: m.ModelPicker })),
  LeftOut,
);

export interface TalkScreenProps {
  /** False draws nothing, while the state, timers, listeners and the loop go on. */
  isVisible?: boolean;
  /** While true no walkthrough is shown. */
  onboardingActive?: boolean;
  initialSignedIn?: boolean;
  /** Passed by the root layout; the screen does not read it. */
  initialIsAdmin?: boolean;
}

/** The loop is made before the turn it calls: it calls through this. */
function createTurnSlot() {
  let current: AskAssistant = async () => {};
  return {
    ask: (text?: string | null) => current(text),
    install(next: AskAssistant) {
      current = next;
    },
  };
}

/** The picker's state and the choices it offers. */
function useModelChoice(state: TalkScreenState) {
  const [picker, setPicker] = useState<PickerState>(INITIAL_PICKER);
  const [deps] = useState<InferenceDeps>(() => ({
    currentMode: () => state.conversation.get().inferenceMode,
    setInferenceMode,
    applyMode: (inferenceMode) => state.conversation.dispatch({ type: "set", patch: { inferenceMode } }),
    track,
    localModelIds: () => OFFERED_LOCAL_MODELS.map((model) => model.id),
    isModelCached,
    loadLocalModel,
    updatePicker: setPicker,
    logError: (message, error) => console.error(message, error),
  }));
  return {
    picker,
    toggle: () => setPicker((p) => ({ ...p, open: !p.open })),
    close: () => setPicker((p) => ({ ...p, open: false })),
    selectMode: (mode: string) => selectInferenceMode(deps, mode),
    selectLocal: (id: string) => void selectLocalModel(deps, id),
    refreshCached: () => void refreshCachedModels(deps),
  };
}

/** When the tour shows, and the help panel that can ask for it again. */
function useGuidance(onboardingActive: boolean) {
  const pending = useWalkthroughPending();
  const [finished, setFinished] = useState(false);
  const [replay, setReplay] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  return {
    showWalkthrough: !onboardingActive && (replay || (pending && !finished)),
    onWalkthroughDone: useCallback(() => {
      setReplay(false);
      setFinished(true);
    }, []),
    helpOpen,
    toggleHelp: () => setHelpOpen((open) => !open),
    closeHelp: useCallback(() => setHelpOpen(false), []),
    replayWalkthrough: useCallback(() => {
      setHelpOpen(false);
      setFinished(false);
      setReplay(true);
    }, []),
  };
}

export function TalkScreen({ isVisible = true, onboardingActive = false, initialSignedIn = false }: TalkScreenProps) {
  const state = useTalkScreenState(initialSignedIn);
  const [turn] = useState(createTurnSlot);
  const talk = useTalkLoop({
    askAssistant: (text) => turn.ask(text),
    gatherDesktopContext: state.desktop.gatherDesktopContext,
    onShellClipboard: (text) => void state.desktop.onShellClipboard(text),
    onVoiceEmotion: state.colorForEmotion,
    lastResponse: state.replyText,
  });
  const ask = useTalkTurn(talk, state);
  useEffect(() => turn.install(ask), [turn, ask]);
  useStartup(state, isVisible);

  const meeting = useMeeting(state.updateDocumentTitles);
  const { conversation } = state;
  useEffect(
    () => conversation.dispatch({ type: "set", patch: { meetingTranscript: meeting.meetingTranscript } }),
    [conversation, meeting.meetingTranscript],
  );

  const offline = useOffline();
  const screenShare = useScreenShareSupported();
  const models = useModelChoice(state);
  const guidance = useGuidance(onboardingActive);
  const [textShown, setTextShown] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);

  const { loop, transcript, setTranscript, errorNotice, setErrorNotice, pushToTalkPill } = talk;
  const loopState = loop.state;
  const voiceState = loopState.voiceState;

  if (!isVisible) return null;

  const submitTyped = (value: string) => {
    loop.unlockAudio();
    const text = value.trim();
    if (text === "" || (voiceState !== "listening" && voiceState !== "idle")) return false;
    setTranscript(text);
    void turn.ask(text);
    return true;
  };

  const retry = () => {
    setErrorNotice(null);
    void turn.ask(state.lastAsked);
  };

  const micView = loopState.micView;
  return (
    <main data-screen="talk" className="relative h-[100dvh] w-full overflow-hidden bg-black">
      <div className="pointer-events-none absolute inset-0">
        <AmplitudeOrb
          ampRef={loopState.liveAmplitude}
          state={voiceState}
          shape={state.body.shape}
          customPositions={state.body.customPositions}
          color={state.body.color}
          animation={state.body.animation}
          shapeLoading={state.body.shapeLoading}
        />
      </div>
      {!micView && <div data-layer="tap" className="absolute inset-0 z-10" onClick={() => loop.primaryAction()} />}
      {guidance.showWalkthrough && (
        <Suspense fallback={null}>
          <LazyWalkthrough onDone={guidance.onWalkthroughDone} />
        </Suspense>
      )}
      {guidance.helpOpen && (
        <Suspense fallback={null}>
          <LazyHelpPanel onClose={guidance.closeHelp} onReplayWalkthrough={guidance.replayWalkthrough} />
        </Suspense>
      )}
      <PushToTalkBadge pill={pushToTalkPill} />
      {micView && (
        <MicrophoneView variant={micView} onOpenSettings={loop.openMicSettings} onTryAgain={loop.retryMicrophone} />
      )}
      <NoticePills offline={offline} error={errorNotice} lastAsked={state.lastAsked} onRetry={retry} />
      {textShown && <TextPane line={transcript || state.lastAsked} reply={state.replyText} />}
      {models.picker.open && (
        <Suspense fallback={null}>
          <ModelPicker
            mode={state.talk.inferenceMode}
            signedIn={state.signedIn}
            hasWebGpu={state.webGpu}
            localModels={OFFERED_LOCAL_MODELS}
            picker={models.picker}
            onSelectMode={models.selectMode}
            onSelectLocal={models.selectLocal}
            onRefreshCached={models.refreshCached}
            onClose={models.close}
          />
        </Suspense>
      )}
      {!micView && (
        <div className="absolute inset-x-0 bottom-0 z-20 mx-auto flex w-full max-w-md flex-col gap-2 px-4 pb-[calc(env(safe-area-inset-bottom,0px)+12px)]">
          <AttachmentChip pending={state.pending} onClear={() => clearAttachments(state.attachments)} />
          <MeetingStatusChip meeting={meeting} />
          {loopState.started && <MessageField micOpen={loopState.micActive} onSubmit={submitTyped} />}
          <ControlsRow
            started={loopState.started}
            muted={loopState.muted}
            textShown={textShown}
            screenShare={screenShare}
            meetingButton={<MeetingButton meeting={meeting} />}
            onMute={loop.toggleMute}
            onToggleText={() => setTextShown((shown) => !shown)}
            onPhoto={() => attachPhoto(state.attachments)}
            onScreen={() => takeScreenshot(state.attachments)}
            onFile={() => attachTextFile(state.attachments)}
            onFeedback={() => setFeedbackOpen(true)}
            onModel={models.toggle}
            onHelp={guidance.toggleHelp}
          />
        </div>
      )}
      {feedbackOpen && (
        <Suspense fallback={null}>
          <FeedbackSheet
            history={state.talk.history}
            voiceState={voiceState}
            audio={loopState}
            onClose={() => setFeedbackOpen(false)}
          />
        </Suspense>
      )}
      {state.document.open && (
        <Suspense fallback={null}>
          <DocumentPane
            title={state.document.title}
            content={state.document.content}
            savedId={state.document.savedId}
            onClose={state.closeDocument}
          />
        </Suspense>
      )}
    </main>
  );
}

export default TalkScreen;
