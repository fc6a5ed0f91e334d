// The screen's one turn: askAssistant over the screen's state and setters, the
// loop and the real services. A chunk of its own, fetched when the screen mounts.
import { buildDataVizPositions } from "../../../lib/body/data-views.ts";
import { createAskAssistant } from "./ask-assistant.ts";
import type { AskAssistantDeps } from "./turn-deps.ts";
import type { TalkLoop } from "../loop/talk-loop.ts";
import {
  createReplyText,
  localModelServices,
  memoryServices,
  networkServices,
  pageServices,
  shellServices,
  speechQueuesFor,
} from "./turn-services.ts";
import type { TalkScreenState } from "../screen/use-talk-screen-state.ts";

export interface TurnWiring {
  loop: TalkLoop;
  screen: TalkScreenState;
  setTranscript(text: string): void;
  setError(text: string | null): void;
  texts: AskAssistantDeps["texts"];
}

export function createScreenTurn({ loop, screen, setTranscript, setError, texts }: TurnWiring) {
  return createAskAssistant({
    loop: {
      state: loop.state,
      setVoiceState: loop.setVoiceState,
      takeQueuedUtterance: () => loop.detector.takeQueuedUtterance(),
      startDetection: loop.startDetection,
    },
    conversation: screen.conversation,
    screen: {
      desktop: screen.desktop.slots,
      get pendingImage() {
        return screen.attachments.get().image;
      },
      set pendingImage(image) {
        screen.attachments.setImage(image);
      },
      get pendingFile() {
        return screen.attachments.get().file;
      },
      set pendingFile(file) {
        screen.attachments.setFile(file);
      },
    },
    view: {
      setError,
      setTranscript,
      setLastAsked: screen.setLastAsked,
      clearAttachments: () => screen.attachments.clear(),
      setBody: screen.setBody,
      updateDocument: screen.updateDocument,
    },
    reply: createReplyText({
      body: screen.bodyControls,
      shapeCatalog: () => screen.conversation.get().shapeCatalog,
      showReplyText: screen.setReplyText,
    }),
    createSpeechQueue: speechQueuesFor(loop.state),
    memory: memoryServices,
    local: localModelServices,
    net: networkServices,
    shell: shellServices((text) => screen.desktop.noteCopiedByReply(text)),
    page: pageServices,
    buildDataVizPositions: (view) => Float32Array.from(buildDataVizPositions(view)),
    texts,
  });
}
