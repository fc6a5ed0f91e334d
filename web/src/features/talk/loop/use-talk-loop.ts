import { useEffect, useReducer, useState } from "react";
import { track, getSessionId } from "../../../lib/analytics.ts";
import { AudioEngine } from "../../../lib/audio/audio-engine.ts";
import { createRecorder } from "../../../lib/audio/recorder.ts";
import type { PushToTalkPill } from "../../../lib/audio/voice-detector.ts";
import { emitNative, invokeNative, isDesktopShell } from "../../../lib/bridge.ts";
import { useTranslations } from "../../../lib/i18n.tsx";
import { estimateVoiceEmotion, type VoiceEmotion } from "../../../lib/talk/transcription.ts";
import { useVoiceState } from "../../../lib/voice-state.tsx";
import { registerShellListeners } from "../turn/desktop-context.ts";
import { attachLoopKeys } from "./loop-keys.ts";
import { createTalkLoop, type TalkLoop, type TalkLoopDeps } from "./talk-loop.ts";

export interface TalkLoopOptions {
  /** One turn: request, reply and speech; moves the state on itself. */
  askAssistant: (text: string) => Promise<void>;
  /** Runs to its end before a shell toggle acts; never fails. */
  gatherDesktopContext?: () => Promise<void>;
  /** The clipboard monitor's reports, inside the shell. */
  onShellClipboard?: (text: string) => void;
  /** The particle body's colour follows the voice-emotion word. */
  onVoiceEmotion?: (word: VoiceEmotion) => void;
  /** The last reply text, published with the state. */
  lastResponse?: string;
}

export interface TalkLoopView {
  loop: TalkLoop;
  transcript: string;
  setTranscript: (text: string) => void;
  errorNotice: string | null;
  setErrorNotice: (text: string | null) => void;
  pushToTalkPill: PushToTalkPill;
}

/** The newest options and texts, for handlers made once. */
class Latest<T> {
  constructor(public current: T) {}
  set(next: T) {
    this.current = next;
  }
}

const nothingToGather = () => Promise.resolve();

/**
 * The Talk screen's loop for the page's life: the state, the shell's voice
 * events, the keys while started, the published voice state and the
 * primary action registered with the header.
 */
export function useTalkLoop(options: TalkLoopOptions): TalkLoopView {
  const t = useTranslations("talk");
  const { setVoiceState, registerControl } = useVoiceState();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [transcript, setTranscript] = useState("");
  const [errorNotice, setErrorNotice] = useState<string | null>(null);
  const [pushToTalkPill, setPushToTalkPill] = useState<PushToTalkPill>(null);

  // Handlers registered once must act on the latest options and texts.
  const [latest] = useState(() => new Latest({ options, t }));
  useEffect(() => {
    latest.set({ options, t });
  });

  const [loop] = useState(() => {
    const deps: TalkLoopDeps = {
      isDesktopShell,
      // The program is WebKitGTK, whose microphone path lags more the longer a stream is open.
      reopenMicrophoneWhileThinking: isDesktopShell,
      invokeNative: (cmd) => invokeNative(cmd),
      emitNative,
      getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
      createEngine: () => new AudioEngine(),
      getSessionId,
      // The local store is loaded with the start-up chain, not with the main script.
      purgeOldConversations: () =>
        import("../../../lib/storage/local-store.ts").then((store) => store.purgeOldConversations()),
      gatherDesktopContext: () => (latest.current.options.gatherDesktopContext ?? nothingToGather)(),
      askAssistant: (text) => latest.current.options.askAssistant(text),
      track,
      createRecorder,
      onSamples: (samples) => {
        const word = estimateVoiceEmotion(samples);
        created.state.voiceEmotion = word;
        latest.current.options.onVoiceEmotion?.(word);
      },
      showError: setErrorNotice,
      setTranscript,
      setPushToTalkPill,
      transcribeFailed: (status) => latest.current.t("transcribeFailed", { status }),
      transcriptionUnreachable: () => latest.current.t("transcriptionUnreachable"),
      onChange: redraw,
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    };
    const created = createTalkLoop(deps);
    return created;
  });

  const voiceState = loop.state.voiceState;
  const lastResponse = options.lastResponse ?? "";
  useEffect(() => {
    setVoiceState({ vs: voiceState, transcript, lastResponse });
  }, [setVoiceState, voiceState, transcript, lastResponse]);

  useEffect(() => {
    // Changes are emitted by the loop itself; the mount's "idle" is emitted here, once.
    if (isDesktopShell()) emitNative("orva://voice-state", "idle").catch(() => {});
    registerControl(loop.primaryAction);
    return () => {
      registerControl(null);
      loop.dispose();
    };
  }, [loop, registerControl]);

  useEffect(
    () => registerShellListeners(loop, (text) => latest.current.options.onShellClipboard?.(text)),
    [loop, latest],
  );

  const started = loop.state.started;
  useEffect(() => {
    if (!started) return;
    return attachLoopKeys(loop);
  }, [loop, started]);

  return { loop, transcript, setTranscript, errorNotice, setErrorNotice, pushToTalkPill };
}
