// Where the screen makes its one turn function, over its own state and the loop.
import { useState } from "react";
import type { TalkLoopView } from "./use-talk-loop.ts";
import type { TalkScreenState } from "./use-talk-screen-state.ts";

export type AskAssistant = (text?: string | null) => Promise<void>;

/** Until the turn is wired: the asked text is shown and the loop listens again. */
export function useTalkTurn(talk: TalkLoopView, state: TalkScreenState): AskAssistant {
  const [ask] = useState<AskAssistant>(() => async (text?: string | null) => {
    if (text) state.setLastAsked(text);
    talk.loop.setVoiceState("listening");
  });
  return ask;
}
