import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { invokeNative, isDesktopShell } from "../../../lib/bridge.ts";
import { allDataAccess, type DataAccessSettings } from "../../../lib/storage/records.ts";
import { VoiceStateProvider } from "../../../lib/voice-state.tsx";
import { installFakeShell, type FakeShell } from "../../../../test-support/fake-shell.ts";
import { createDesktopContext, emptyDesktopContextSlots, registerShellListeners } from "./desktop-context.ts";
import { useTalkLoop } from "../loop/use-talk-loop.ts";

const ANSWERS: Record<string, unknown> = {
  capture_screen: "iVBORpng",
  get_active_window: ["Terminal", "build"],
  get_focused_text: "selected words",
  get_calendar_events: '[{"title":"standup"}]',
  get_reminders: '[{"title":"milk"}]',
  read_email: '[{"subject":"hi"}]',
  get_battery_status: '{"charging":false,"percent":80}',
  get_focus_mode: '{"active":false,"mode":"none"}',
};

let shell: FakeShell | undefined;

/** The bridge over a fake shell; `fail` names commands that reject with their text. */
function desktop(settings: DataAccessSettings, fail: Record<string, string> = {}, answers = ANSWERS) {
  shell = installFakeShell((cmd) => {
    if (cmd in fail) throw fail[cmd];
    return answers[cmd] ?? null;
  });
  let current = settings;
  const context = createDesktopContext({
    isDesktopShell,
    invokeNative,
    getDataAccess: async () => current,
  });
  const commands = () => shell!.calls.filter(([cmd]) => !cmd.startsWith("plugin:"));
  return { context, commands, setSettings: (next: DataAccessSettings) => (current = next) };
}

afterEach(() => {
  shell?.remove();
  shell = undefined;
});

describe("gatherDesktopContext", () => {
  it.each([
    {
      name: "every switch off",
      settings: allDataAccess(false),
      invoked: [
        ["get_active_window", {}],
        ["get_focused_text", {}],
        ["get_battery_status", {}],
        ["get_focus_mode", {}],
      ],
      slots: {
        screenImage: "",
        activeWindow: "Terminal — build",
        focusedText: "selected words",
        calendarContext: "[]",
        remindersContext: "[]",
        emailContext: "[]",
        batteryContext: '{"charging":false,"percent":80}',
        focusModeContext: '{"active":false,"mode":"none"}',
        clipboardText: "",
      },
    },
    {
      name: "every switch on",
      settings: allDataAccess(true),
      invoked: [
        ["capture_screen", {}],
        ["get_active_window", {}],
        ["get_focused_text", {}],
        ["get_calendar_events", { days: 7 }],
        ["get_reminders", {}],
        ["read_email", { count: 10 }],
        ["get_battery_status", {}],
        ["get_focus_mode", {}],
      ],
      slots: {
        screenImage: "iVBORpng",
        activeWindow: "Terminal — build",
        focusedText: "selected words",
        calendarContext: '[{"title":"standup"}]',
        remindersContext: '[{"title":"milk"}]',
        emailContext: '[{"subject":"hi"}]',
        batteryContext: '{"charging":false,"percent":80}',
        focusModeContext: '{"active":false,"mode":"none"}',
        clipboardText: "copied",
      },
    },
  ])("$name: asks only what the switches allow and fills every slot", async ({ settings, invoked, slots }) => {
    const { context, commands } = desktop(settings);
    context.slots.clipboardText = "copied";
    context.slots.screenImage = "old image";
    await context.gatherDesktopContext();
    expect(commands()).toEqual(invoked);
    expect(context.slots).toEqual(slots);
  });

  it.each([
    [["", "Report"], "Report"],
    [["Terminal", "build"], "Terminal — build"],
    [["Editor", ""], "Editor"],
    [["", ""], ""],
  ])("joins the active window %j as %j", async (pair, joined) => {
    const { context } = desktop(allDataAccess(false), {}, { ...ANSWERS, get_active_window: pair });
    await context.gatherDesktopContext();
    expect(context.slots.activeWindow).toBe(joined);
  });

  it("falls back per command: the lists to [], the others to empty text", async () => {
    const { context } = desktop(allDataAccess(true), {
      get_focused_text: "no focus",
      get_calendar_events: "calendar refused",
      get_reminders: "x",
      read_email: "x",
      get_battery_status: "no battery",
      get_focus_mode: "x",
    });
    await context.gatherDesktopContext();
    expect(context.slots).toMatchObject({
      screenImage: "iVBORpng",
      activeWindow: "Terminal — build",
      focusedText: "",
      calendarContext: "[]",
      remindersContext: "[]",
      emailContext: "[]",
      batteryContext: "",
      focusModeContext: "",
    });
  });

  it.each(["capture_screen", "get_active_window"])(
    "a failing %s leaves every slot as it was, without failing",
    async (failing) => {
      const { context, setSettings } = desktop(allDataAccess(true), { [failing]: "no display found" });
      Object.assign(context.slots, { activeWindow: "Old — window", clipboardText: "kept", calendarContext: "[1]" });
      const before = { ...context.slots };
      setSettings({ ...allDataAccess(true), clipboard: false });
      await expect(context.gatherDesktopContext()).resolves.toBeUndefined();
      expect(context.slots).toEqual(before);
    },
  );

  it("asks nothing outside the shell", async () => {
    const invokeNative = vi.fn();
    const context = createDesktopContext({
      isDesktopShell: () => false,
      invokeNative,
      getDataAccess: async () => allDataAccess(true),
    });
    await context.gatherDesktopContext();
    expect(invokeNative).not.toHaveBeenCalled();
    expect(context.slots).toEqual(emptyDesktopContextSlots());
  });
});

describe("onShellClipboard", () => {
  it("keeps a long text whole while the switch is on and empties the slot once it is off", async () => {
    const { context, setSettings } = desktop(allDataAccess(true));
    const long = "x".repeat(5000);
    await context.onShellClipboard(long);
    expect(context.slots.clipboardText).toBe(long);
    setSettings({ ...allDataAccess(true), clipboard: false });
    await context.onShellClipboard("another");
    expect(context.slots.clipboardText).toBe("");
  });

  it("does not take back what the reply copied, only at the monitor's next report", async () => {
    const { context } = desktop(allDataAccess(true));
    await context.onShellClipboard("the user's text");
    context.noteCopiedByReply("reply text");
    await context.onShellClipboard("reply text");
    expect(context.slots.clipboardText).toBe("the user's text");
    // The user copies the same text later: that is theirs.
    await context.onShellClipboard("something else");
    await context.onShellClipboard("reply text");
    expect(context.slots.clipboardText).toBe("reply text");
    // A report of other text uses the note up.
    context.noteCopiedByReply("second reply");
    await context.onShellClipboard("user copy");
    await context.onShellClipboard("second reply");
    expect(context.slots.clipboardText).toBe("second reply");
  });
});

describe("registerShellListeners", () => {
  const actions = () => ({ onShellListen: vi.fn(), onShellStop: vi.fn(), onShellToggle: vi.fn(async () => {}) });
  const listens = () => shell!.calls.filter(([cmd]) => cmd === "plugin:event|listen").map(([, a]) => a.event);

  it("registers the four in order and hands each event to its action", async () => {
    shell = installFakeShell();
    const loop = actions();
    const clipboard = vi.fn();
    const drop = registerShellListeners(loop, clipboard);
    await waitFor(() =>
      expect(listens()).toEqual(["orva://listen", "orva://stop", "orva://clipboard", "orva://toggle"]),
    );
    shell.emit("orva://listen", null);
    shell.emit("orva://stop", null);
    shell.emit("orva://clipboard", "copied text");
    shell.emit("orva://toggle", null);
    expect([loop.onShellListen, loop.onShellStop, loop.onShellToggle].map((f) => f.mock.calls.length)).toEqual([
      1, 1, 1,
    ]);
    expect(clipboard).toHaveBeenCalledWith("copied text");

    drop();
    for (const event of ["orva://listen", "orva://stop", "orva://clipboard", "orva://toggle"]) shell.emit(event, "x");
    expect([loop.onShellListen, loop.onShellStop, loop.onShellToggle].map((f) => f.mock.calls.length)).toEqual([
      1, 1, 1,
    ]);
    expect(clipboard).toHaveBeenCalledTimes(1);
  });

  it("a drop before the first registration completes leaves no listener behind", async () => {
    shell = installFakeShell();
    const loop = actions();
    const drop = registerShellListeners(loop, vi.fn());
    drop();
    await waitFor(() => expect(shell!.calls.some(([cmd]) => cmd === "plugin:event|unlisten")).toBe(true));
    expect(listens()).toEqual(["orva://listen"]);
    shell.emit("orva://listen", null);
    expect(loop.onShellListen).not.toHaveBeenCalled();
  });

  it("listens to nothing outside the shell", () => {
    const listenNative = vi.fn();
    registerShellListeners(actions(), vi.fn(), { isDesktopShell: () => false, listenNative })();
    expect(listenNative).not.toHaveBeenCalled();
  });
});

describe("a shell toggle on the talk loop", () => {
  it("acts on the loop after a gathering whose screen capture failed", async () => {
    const { context, commands } = desktop(allDataAccess(true), { capture_screen: "no display found" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const wrapper = ({ children }: { children: ReactNode }) => <VoiceStateProvider>{children}</VoiceStateProvider>;
    const { result, unmount } = renderHook(
      () =>
        useTalkLoop({
          askAssistant: async () => {},
          gatherDesktopContext: context.gatherDesktopContext,
          onShellClipboard: (text) => void context.onShellClipboard(text),
        }),
      { wrapper },
    );
    await waitFor(() => expect(shell!.calls.filter(([cmd]) => cmd === "plugin:event|listen")).toHaveLength(4));
    act(() => shell!.emit("orva://toggle", null));
    await waitFor(() => expect(result.current.loop.state.started).toBe(true));
    const names = commands().map(([cmd]) => cmd);
    expect(names.indexOf("request_mic_permission")).toBeGreaterThan(names.indexOf("get_focus_mode"));
    expect(context.slots).toEqual(emptyDesktopContextSlots());

    act(() => shell!.emit("orva://clipboard", "from the monitor"));
    await waitFor(() => expect(context.slots.clipboardText).toBe("from the monitor"));
    unmount();
  });
});
