// What the Talk screen owns for the page's life: the signed-in flag, the
// conversation the turns read and grow, the body's look, the document pane,
// the pending attachments and the start-up work that fills them.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { Rgb } from "../../../lib/body/words.ts";
import { isDesktopShell } from "../../../lib/bridge.ts";
import { hasWebGpu } from "../../../lib/local-model/engine.ts";
import { useInferenceMode } from "../../../lib/local-model/inference-mode.ts";
import type { DocumentTitle } from "../../../lib/storage/records.ts";
import type { VoiceEmotion } from "../../../lib/talk/transcription.ts";
import { createAttachmentStore, type AttachmentStore } from "./attachments.ts";
import { createConversationStore, type Conversation, type ConversationStore } from "../turn/conversation.ts";
import { createDesktopContext, type DesktopContext } from "../turn/desktop-context.ts";
import type { ReplyBodyControls } from "../turn/reply-delta.ts";
import type { DocumentUpdate } from "../turn/turn-deps.ts";

export interface BodyLook {
  shape: string;
  customPositions: Float32Array | undefined;
  /** None yet: the body's own default colour. */
  color: Rgb | undefined;
  animation: string | undefined;
  shapeLoading: boolean;
}

export interface DocumentView {
  open: boolean;
  title: string;
  content: string;
  savedId: string | null;
}

const INITIAL_BODY: BodyLook = {
  shape: "sphere",
  customPositions: undefined,
  color: undefined,
  animation: undefined,
  shapeLoading: false,
};

const CLOSED_DOCUMENT: DocumentView = { open: false, title: "", content: "", savedId: null };

export interface TalkScreenState {
  signedIn: boolean;
  /** Read once at mount, for the picker. */
  webGpu: boolean;
  /** Where the conversation changes; the screen redraws from `talk`. */
  conversation: ConversationStore;
  /** The conversation as this render shows it. */
  talk: Conversation;
  attachments: AttachmentStore;
  pending: ReturnType<AttachmentStore["get"]>;
  desktop: DesktopContext;
  replyText: string;
  setReplyText: (text: string) => void;
  lastAsked: string;
  setLastAsked: (text: string) => void;
  body: BodyLook;
  bodyControls: ReplyBodyControls;
  /** The shape and cloud a turn sets outside the tags (a data view, or back to the sphere). */
  setBody: (shape: string, cloud: Float32Array | null) => void;
  colorForEmotion: (word: VoiceEmotion) => void;
  document: DocumentView;
  updateDocument: (update: DocumentUpdate) => void;
  closeDocument: () => void;
  markSignedIn: () => void;
  updateDocumentTitles: (update: (titles: DocumentTitle[]) => DocumentTitle[]) => void;
}

export function useTalkScreenState(initialSignedIn: boolean): TalkScreenState {
  const [signedIn, setSignedIn] = useState(initialSignedIn);
  const [webGpu] = useState(hasWebGpu);
  const [attachments] = useState(createAttachmentStore);
  const pending = useSyncExternalStore(attachments.subscribe, attachments.get, attachments.get);
  const [desktop] = useState(() => createDesktopContext());
  const storedMode = useInferenceMode();
  const [conversation] = useState(() => createConversationStore({ inferenceMode: storedMode }));
  const talk = useSyncExternalStore(conversation.subscribe, conversation.get, conversation.get);
  const [replyText, setReplyText] = useState("");
  const [lastAsked, setLastAsked] = useState("");
  const [body, setBodyLook] = useState(INITIAL_BODY);
  const [document, setDocument] = useState(CLOSED_DOCUMENT);

  useEffect(() => {
    conversation.dispatch({ type: "set", patch: { inferenceMode: storedMode } });
  }, [conversation, storedMode]);

  const [bodyControls] = useState<ReplyBodyControls>(() => ({
    setShape: (shape, cloud) => setBodyLook((b) => ({ ...b, shape, customPositions: cloud ?? undefined })),
    setColor: (color) => setBodyLook((b) => ({ ...b, color })),
    setAnimation: (name) => setBodyLook((b) => ({ ...b, animation: name ?? undefined })),
    setShapeLoading: (shapeLoading) => setBodyLook((b) => ({ ...b, shapeLoading })),
    clearDataView: () => conversation.dispatch({ type: "set", patch: { dataView: false } }),
  }));

  // The colour table comes with the body's own chunk; a recording's word is never urgent.
  const [updateDocumentTitles] = useState(() => (update: (titles: DocumentTitle[]) => DocumentTitle[]) => {
    conversation.dispatch({ type: "set", patch: { documentTitles: update([...conversation.get().documentTitles]) } });
  });

  const colorForEmotion = useCallback(
    (word: VoiceEmotion) =>
      void import("../../../lib/body/words.ts").then((words) =>
        bodyControls.setColor(words.EMOTION_COLORS[word] ?? words.DEFAULT_BODY_COLOR),
      ),
    [bodyControls],
  );

  const updateDocument = useCallback((update: DocumentUpdate) => setDocument((d) => ({ ...d, ...update })), []);
  const closeDocument = useCallback(() => setDocument((d) => ({ ...d, open: false })), []);

  return {
    signedIn,
    webGpu,
    conversation,
    talk,
    attachments,
    pending,
    desktop,
    replyText,
    setReplyText,
    lastAsked,
    setLastAsked,
    body,
    bodyControls,
    setBody: bodyControls.setShape,
    colorForEmotion,
    document,
    updateDocument,
    closeDocument,
    markSignedIn: useCallback(() => setSignedIn(true), []),
    updateDocumentTitles,
  };
}

/**
 * The push subscription, then the start-up chain, then the memory pulls, in
 * that order at mount; the screen calls it after installing the loop.
 *
 * The embedding model is warmed only where the screen is used: inside the
 * shell, or once the screen has been shown. A visitor of the public pages
 * never downloads it.
 */
export function useStartup(
  { conversation, setReplyText: showReply, markSignedIn: setSignedIn }: TalkScreenState,
  shown: boolean,
) {
  const shownRef = useRef(shown);
  const pendingWarm = useRef<(() => void) | null>(null);
  useEffect(() => {
    shownRef.current = shown;
    if (shown && pendingWarm.current) {
      pendingWarm.current();
      pendingWarm.current = null;
    }
  }, [shown]);
  useEffect(() => {
    let live = true;
    let stopPulls = () => {};
    const alive =
      <A extends unknown[]>(fn: (...args: A) => void) =>
      (...args: A) => {
        if (live) fn(...args);
      };
    // The chain and the local store behind it are a chunk of their own, fetched at mount.
    void Promise.all([import("./startup.ts"), import("../../../lib/talk/reply-tags.ts")]).then(
      ([{ defaultStartupDeps: deps, runStartupChain, startMemoryPulls, subscribeToPushes }, { stripBodyTags }]) => {
        if (!live) return;
        void subscribeToPushes(deps);
        void runStartupChain(
          {
            // A turn typed before the store answered stays after the stored ones, and its reply shown.
            seedHistory: alive((messages, lastReply) => {
              const fresh = conversation.get().history.length === 0;
              conversation.dispatch({ type: "restored", messages });
              if (fresh) showReply(stripBodyTags(lastReply));
            }),
            setSignedIn: alive(setSignedIn),
            setShapeCatalog: alive((shapeCatalog) => conversation.dispatch({ type: "set", patch: { shapeCatalog } })),
            setDocumentTitles: alive((documentTitles) =>
              conversation.dispatch({ type: "set", patch: { documentTitles } }),
            ),
          },
          {
            ...deps,
            warmEmbeddingsWorker: () => {
              if (shownRef.current || isDesktopShell()) deps.warmEmbeddingsWorker();
              else pendingWarm.current = deps.warmEmbeddingsWorker;
            },
          },
        );
        stopPulls = startMemoryPulls(deps);
      },
    );
    return () => {
      live = false;
      stopPulls();
    };
    // Once for the screen's life; the setters never change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
