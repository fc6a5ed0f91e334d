import {
  conversationReducer,
  createConversationStore,
  DOCUMENT_TITLES_KEPT,
  type Conversation,
} from "./conversation.ts";
import type { ChatMessage } from "./talk-request.ts";

const said = (content: string): ChatMessage => ({ role: "user", content });
const contents = (state: Conversation) => state.history.map((m) => m.content);

describe("conversationReducer", () => {
  const again = said("again");
  const start = createConversationStore({ history: [said("again"), said("between"), again] }).get();

  it.each([
    {
      name: "a withdrawn message goes, not an equal one before it",
      action: { type: "withdrawn", message: again } as const,
      history: ["again", "between"],
    },
    {
      name: "a message the history never held changes nothing",
      action: { type: "withdrawn", message: said("again") } as const,
      history: ["again", "between", "again"],
    },
    {
      name: "stored turns go before what was said since",
      action: { type: "restored", messages: [said("stored")] } as const,
      history: ["stored", "again", "between", "again"],
    },
    {
      name: "a reply goes last, as the assistant's",
      action: { type: "answered", content: "reply" } as const,
      history: ["again", "between", "again", "reply"],
    },
  ])("$name", ({ action, history }) => {
    const next = conversationReducer(start, action);
    expect(contents(next)).toEqual(history);
    expect(contents(start)).toEqual(["again", "between", "again"]);
  });

  it("keeps the newest saved documents first, up to the limit", () => {
    let state = createConversationStore().get();
    for (let i = 0; i <= DOCUMENT_TITLES_KEPT; i++) {
      state = conversationReducer(state, {
        type: "documentSaved",
        document: { id: `d${i}`, title: "T", type: "plan" },
      });
    }
    expect(state.documentTitles).toHaveLength(DOCUMENT_TITLES_KEPT);
    expect(state.documentTitles[0]!.id).toBe(`d${DOCUMENT_TITLES_KEPT}`);
    expect(state.documentTitles.at(-1)!.id).toBe("d1");
  });
});

describe("createConversationStore", () => {
  it("tells its listeners of a change only, and no longer once they leave", () => {
    const store = createConversationStore({ inferenceMode: "claude" });
    const heard: string[] = [];
    const leave = store.subscribe(() => heard.push(store.get().inferenceMode));
    const before = store.get();
    store.dispatch({ type: "set", patch: { inferenceMode: "claude" } });
    store.dispatch({ type: "withdrawn", message: said("never") });
    expect(store.get()).toBe(before);
    store.dispatch({ type: "set", patch: { inferenceMode: "gpt" } });
    leave();
    store.dispatch({ type: "set", patch: { inferenceMode: "gemini" } });
    expect(heard).toEqual(["gpt"]);
    expect(store.get().inferenceMode).toBe("gemini");
  });
});
