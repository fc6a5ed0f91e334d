// The screen's one turn: askAssistant over the screen's state and setters, the
// loop and the real services. A chunk of its own, fetched when the screen mounts.
import { buildDataVizPositions } from "../../../lib/body/data-views.ts";
import { createAskAssistant, type AskAssistantDeps } from "./ask-assistant.ts";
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
    screen: screen.data,
    view: {
      setError,
      setTranscript,
      setLastAsked: screen.setLastAsked,
      clearAttachments: () => screen.attachments.clear(),
      setBody: screen.setBody,
      updateDocument: screen.updateDocument,
      onChange: screen.changed,
    },
    reply: createReplyText({
      body: screen.bodyControls,
      shapeCatalog: () => screen.data.shapeCatalog,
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
