// A stand-in of the shell's injected bridge object for page tests: records
// every call, answers through `answer`, and delivers events to the page's
// listeners the way the shell does.
type Callback = (payload: unknown) => void;

export interface FakeShell {
  calls: Array<[string, Record<string, unknown>]>;
  /** Sends an event to every page listener of that name. */
  emit(event: string, payload: unknown): void;
  remove(): void;
}

export function installFakeShell(
  answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null,
): FakeShell {
  const callbacks = new Map<number, Callback>();
  const listeners = new Map<string, Map<number, number>>(); // event -> event id -> callback id
  let nextCallback = 1;
  let nextEvent = 1;
  const calls: FakeShell["calls"] = [];
  const shell = {
    invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push([cmd, args]);
      if (cmd === "plugin:event|listen") {
        const id = nextEvent++;
        const name = String(args.event);
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name)!.set(id, Number(args.handler));
        return id;
      }
      if (cmd === "plugin:event|unlisten") {
        listeners.get(String(args.event))?.delete(Number(args.eventId));
        return null;
      }
      return answer(cmd, args);
    },
    transformCallback: (fn: Callback) => {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number) => callbacks.delete(id),
    event: {
      registerListener: () => {},
      unregisterListener: (event: string, eventId: number) => listeners.get(event)?.delete(eventId),
    },
  };
  Object.defineProperty(window, "__SHELL__", { value: shell, configurable: true });
  return {
    calls,
    emit(event, payload) {
      for (const [id, callback] of listeners.get(event) ?? []) callbacks.get(callback)?.({ event, id, payload });
    },
    remove() {
      delete (window as { __SHELL__?: unknown }).__SHELL__;
    },
  };
}
