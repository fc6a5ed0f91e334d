// The shell's event client: listen, unlisten, emit.
import { bridge, invoke, transformCallback } from "./core";

export type EventTarget = { kind: "Any" } | { kind: "AnyLabel"; label: string };
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}
export type UnlistenFn = () => void;

export async function listen<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
  options?: { target?: string | EventTarget },
): Promise<UnlistenFn> {
  const target: EventTarget =
    typeof options?.target === "string"
      ? { kind: "AnyLabel", label: options.target }
      : (options?.target ?? { kind: "Any" });
  const callback = transformCallback<EventRecord<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target, handler: callback });
  } catch (e) {
    bridge().unregisterCallback(callback);
    throw e;
  }
  bridge().event.registerListener(event, eventId, callback);
  return () => {
    bridge().event.unregisterListener(event, eventId);
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}
