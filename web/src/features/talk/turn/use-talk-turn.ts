// Where the screen makes its one turn function, over its own state and the loop.
import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../../lib/i18n.tsx";
import type { TalkLoopView } from "../loop/use-talk-loop.ts";
import type { TalkScreenState } from "../screen/use-talk-screen-state.ts";

export type AskAssistant = (text?: string | null) => Promise<void>;

/**
 * The turn, made once. Its code (the request, the stream, memory and speech)
 * is fetched at mount, out of the main script; an ask before it has arrived
 * waits for it, and a fetch that failed is tried again by the next ask.
 */
export function useTalkTurn(talk: TalkLoopView, state: TalkScreenState): AskAssistant {
  const t = useTranslations("talk");
  const latestT = useRef(t);
  useEffect(() => {
    latestT.current = t;
  });
  const [turn] = useState(() => {
    const texts = {
      somethingWrong: () => latestT.current("somethingWrong"),
      replyCut: () => latestT.current("replyCut"),
      noConnection: () => latestT.current("noConnection"),
    };
    let made: Promise<AskAssistant> | null = null;
    const load = () =>
      (made ??= import("./turn-wiring.ts").then(
        ({ createScreenTurn }) =>
          createScreenTurn({
            loop: talk.loop,
            screen: state,
            setTranscript: talk.setTranscript,
            setError: talk.setErrorNotice,
            texts,
          }),
        (error: unknown) => {
          made = null;
          throw error;
        },
      ));
    const ask = (text?: string | null) =>
      load().then(
        (run) => run(text),
        (error: unknown) => {
          console.error("[talk] the turn's code did not load", error);
          talk.setErrorNotice(texts.somethingWrong());
          talk.loop.setVoiceState("idle");
        },
      );
    return { load, ask };
  });
  useEffect(() => void turn.load().catch(() => {}), [turn]);
  return turn.ask;
}
