import { afterEach, describe, expect, it, vi } from "vitest";
import {
  emitNative,
  invokeNative,
  isDesktopShell,
  isWebAddress,
  listenNative,
  openExternal,
  openWebAddress,
} from "./bridge";
import { Channel } from "./shell/core";

type Callback = (payload: unknown) => void;

// A stand-in of the shell's injected object, recording calls.
function fakeShell(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const callbacks = new Map<number, Callback>();
  let next = 1;
  const calls: Array<[string, Record<string, unknown>]> = [];
  const shell = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    }),
    transformCallback: (fn: Callback) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number) => callbacks.delete(id),
    event: { registerListener: vi.fn(), unregisterListener: vi.fn() },
  };
  Object.defineProperty(window, "__SHELL__", { value: shell, configurable: true });
  return { shell, calls, callbacks };
}

afterEach(() => {
  delete (window as { __SHELL__?: unknown }).__SHELL__;
});

describe("bridge", () => {
  it("is off in a browser and openExternal navigates the page", async () => {
    expect(isDesktopShell()).toBe(false);
    const assign = vi.fn();
    const location = { href: "http://localhost/" };
    Object.defineProperty(location, "href", { set: assign, get: () => "http://localhost/" });
    vi.spyOn(window, "location", "get").mockReturnValue(location as unknown as Location);
    await openExternal("https://example.com/a");
    expect(assign).toHaveBeenCalledWith("https://example.com/a");
    vi.restoreAllMocks();
  });

  it("passes calls through and rejects with the shell's text", async () => {
    const { calls } = fakeShell((cmd) => {
      if (cmd === "bad") throw "Command bad not found";
      return "ok";
    });
    expect(isDesktopShell()).toBe(true);
    await expect(invokeNative("get_focused_text")).resolves.toBe("ok");
    await expect(invokeNative("bad", { a: 1 })).rejects.toBe("Command bad not found");
    expect(calls[0]).toEqual(["get_focused_text", {}]);
  });

  it("listens and unlistens through the event plug-in", async () => {
    const { calls, callbacks, shell } = fakeShell((cmd) => (cmd === "plugin:event|listen" ? 7 : null));
    const got: unknown[] = [];
    const unlisten = await listenNative<string>("orva://toggle", (e) => got.push(e.payload));
    const [cmd, args] = calls[0];
    expect(cmd).toBe("plugin:event|listen");
    expect(args).toMatchObject({ event: "orva://toggle", target: { kind: "Any" } });
    callbacks.get(args.handler as number)!({ event: "orva://toggle", id: 7, payload: null });
    expect(got).toEqual([null]);
    unlisten();
    expect(shell.event.unregisterListener).toHaveBeenCalledWith("orva://toggle", 7);
    expect(calls[1]).toEqual(["plugin:event|unlisten", { event: "orva://toggle", eventId: 7 }]);
    await emitNative("app-ready");
    expect(calls[2]).toEqual(["plugin:event|emit", { event: "app-ready", payload: undefined }]);
  });

  it("openExternal uses the opener inside the shell, and navigates when it is refused", async () => {
    const { calls } = fakeShell((_cmd, args) => {
      if (String(args.url).startsWith("ftp:")) throw "Not allowed to open url ftp://x";
      return null;
    });
    await openExternal("https://example.com");
    expect(calls[0]).toEqual(["plugin:opener|open_url", { url: "https://example.com" }]);
    const set = vi.fn();
    const location = {};
    Object.defineProperty(location, "href", { set, get: () => "" });
    vi.spyOn(window, "location", "get").mockReturnValue(location as unknown as Location);
    await openExternal("ftp://x");
    expect(set).toHaveBeenCalledWith("ftp://x");
    vi.restoreAllMocks();
  });
});

describe("Channel", () => {
  it("delivers messages in number order and stops at the end message", () => {
    const { callbacks } = fakeShell(() => null);
    const got: unknown[] = [];
    const ch = new Channel<string>((m) => got.push(m));
    expect(JSON.stringify({ onEvent: ch })).toBe(`{"onEvent":"__CHANNEL__:${ch.id}"}`);
    const deliver = callbacks.get(ch.id)!;
    deliver({ index: 1, message: "b" });
    expect(got).toEqual([]);
    deliver({ index: 0, message: "a" });
    deliver({ index: 3, end: true });
    deliver({ index: 2, message: "c" });
    expect(got).toEqual(["a", "b", "c"]);
    expect(callbacks.has(ch.id)).toBe(false);
  });
});

describe("web addresses", () => {
  it.each([
    ["https://example.org/a?b#c", true],
    ["HTTP://Example.org", true],
    ["javascript:alert(1)", false],
    ["  javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:text/html,<b>x</b>", false],
    ["mailto:a@b.c", false],
    ["app://localhost/index.html", false],
    ["/relative/path", false],
    ["", false],
  ])("%j is a web address: %s", (url, expected) => {
    expect(isWebAddress(url)).toBe(expected);
  });

  it("opens a new tab without a handle back in a browser, and nothing for other schemes", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await expect(openWebAddress("https://example.org/")).resolves.toBe(true);
    await expect(openWebAddress("javascript:alert(1)")).resolves.toBe(false);
    expect(open.mock.calls).toEqual([["https://example.org/", "_blank", "noopener,noreferrer"]]);
  });

  it("goes to the shell's opener inside the program", async () => {
    const { calls } = fakeShell(() => null);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await expect(openWebAddress("https://example.org/")).resolves.toBe(true);
    await expect(openWebAddress("file:///etc/passwd")).resolves.toBe(false);
    expect(calls).toEqual([["plugin:opener|open_url", { url: "https://example.org/" }]]);
    expect(open).not.toHaveBeenCalled();
  });
});
