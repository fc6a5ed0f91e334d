// Conversation and documents on the device, over the engine's stream.
import { streamLocalChat, type LocalChatMessage, type LocalStreamOptions } from "./engine.ts";
import { DOCUMENT_SYSTEM_PROMPT, buildLocalSystemPrompt, documentRequest, type LocalPromptContext } from "./prompt.ts";

export interface LocalChatOptions extends LocalStreamOptions {
  system?: LocalPromptContext;
}

/** The conversation under our own system prompt; any system message the caller sends is dropped. */
export function localChat(
  id: string,
  messages: readonly LocalChatMessage[],
  options: LocalChatOptions = {},
): AsyncGenerator<string, void, undefined> {
  const { system = {}, ...streamOptions } = options;
  const conversation: LocalChatMessage[] = [
    { role: "system", content: buildLocalSystemPrompt(system) },
    ...messages.filter((message) => message.role !== "system"),
  ];
  return streamLocalChat(id, conversation, streamOptions);
}

export const DOCUMENT_TEMPERATURE = 0.7;
export const DOCUMENT_MAX_TOKENS = 2_048;

export interface LocalDocumentOptions {
  semanticContext?: string;
  signal?: AbortSignal;
  onProgress?: LocalStreamOptions["onProgress"];
  /** Called after each piece with all the text so far. */
  onText?: (text: string) => void;
}

/** A Markdown document written on the device; stopped early, it is what was written so far. */
export async function writeLocalDocument(
  modelId: string,
  topic: string,
  type: string,
  options: LocalDocumentOptions = {},
): Promise<string> {
  const { semanticContext, signal, onProgress, onText } = options;
  const messages: LocalChatMessage[] = [
    { role: "system", content: DOCUMENT_SYSTEM_PROMPT },
    { role: "user", content: documentRequest(topic, type, semanticContext) },
  ];
  let text = "";
  for await (const piece of streamLocalChat(modelId, messages, {
    signal,
    onProgress,
    temperature: DOCUMENT_TEMPERATURE,
    maxTokens: DOCUMENT_MAX_TOKENS,
  })) {
    text += piece;
    onText?.(text);
  }
  return text.trim();
}
