// Current links and new ones as they arrive.
import { invoke } from "./core";
import { listen, type UnlistenFn } from "./event";

export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current");
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>("deep-link://new-url", (record) => handler(record.payload));
}
