// The shell's core client: commands, callbacks, channels and resources.
// Loaded only inside the desktop shell, on first use.

interface ShellBridge {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  event: {
    registerListener(event: string, eventId: number, callbackId: number): void;
    unregisterListener(event: string, eventId: number): void;
  };
}

declare global {
  interface Window {
    __SHELL__?: ShellBridge;
  }
}

export function bridge(): ShellBridge {
  const b = typeof window !== "undefined" ? window.__SHELL__ : undefined;
  if (!b) throw "the desktop shell is not available";
  return b;
}

export type InvokeArgs = Record<string, unknown>;

export function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: unknown): Promise<T> {
  try {
    return bridge().invoke(cmd, args, options) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function transformCallback<T>(fn: (payload: T) => void, once = false): number {
  return bridge().transformCallback(fn as (payload: unknown) => void, once);
}

type ChannelMessage<T> = { index: number; message?: T; end?: boolean };

// Messages come numbered from 0; early ones are held back until their turn.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  #next = 0;
  #pending = new Map<number, ChannelMessage<T>>();
  #closed = false;

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.id = transformCallback<ChannelMessage<T>>((m) => this.#receive(m));
  }

  #receive(m: ChannelMessage<T>) {
    if (this.#closed) return;
    this.#pending.set(m.index, m);
    for (;;) {
      const next = this.#pending.get(this.#next);
      if (!next) return;
      this.#pending.delete(this.#next);
      this.#next++;
      if (next.end) {
        this.#closed = true;
        bridge().unregisterCallback(this.id);
        return;
      }
      this.onmessage(next.message as T);
    }
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export class Resource {
  readonly rid: number;
  constructor(rid: number) {
    this.rid = rid;
  }
  close(): Promise<void> {
    return invoke<void>("plugin:resources|close", { rid: this.rid });
  }
}
