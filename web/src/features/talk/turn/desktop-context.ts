// What is on the user's desktop, offered with the next conversation requests.
//
// Usage: the Talk screen makes one `createDesktopContext()` for its life and
// reads `slots` when it builds a request. `gatherDesktopContext` (run by the
// loop on every shell toggle, before the toggle acts) asks the shell's
// commands at once and writes every slot when all have answered;
// `onShellClipboard` takes the clipboard monitor's reports. When a reply
// copies text to the clipboard, the turn calls `noteCopiedByReply(text)` so
// the monitor's next report of that text is not taken back as context.
// `registerShellListeners` is the one place the screen listens to the shell's
// listen, stop, clipboard and toggle events; its result undoes them all.
// Outside the desktop shell nothing is asked and the slots stay empty.
import { invokeNative, isDesktopShell, listenNative, type NativeEvent } from "../../../lib/bridge.ts";
import type { DataAccessSettings } from "../../../lib/storage/records.ts";

/** Named as the request fields that carry them; all empty until filled. */
export interface DesktopContextSlots {
  screenImage: string;
  activeWindow: string;
  focusedText: string;
  calendarContext: string;
  remindersContext: string;
  emailContext: string;
  batteryContext: string;
  focusModeContext: string;
  clipboardText: string;
}

export function emptyDesktopContextSlots(): DesktopContextSlots {
  return {
    screenImage: "",
    activeWindow: "",
    focusedText: "",
    calendarContext: "",
    remindersContext: "",
    emailContext: "",
    batteryContext: "",
    focusModeContext: "",
    clipboardText: "",
  };
}

export interface DesktopContextDeps {
  isDesktopShell(): boolean;
  invokeNative<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  getDataAccess(): Promise<DataAccessSettings>;
}

export interface DesktopContext {
  readonly slots: DesktopContextSlots;
  /** Completes when the slots are written or the gathering stopped early; never fails. */
  gatherDesktopContext(): Promise<void>;
  onShellClipboard(text: string): Promise<void>;
  /** The clipboard's next report of this text came from the reply, not the user. */
  noteCopiedByReply(text: string): void;
}

const ACTIVE_WINDOW_SEPARATOR = " — ";
const NO_ITEMS = "[]";

// The local store is read only inside the shell, when a toggle gathers: it stays out of the main script.
const defaultDeps: DesktopContextDeps = {
  isDesktopShell,
  invokeNative,
  getDataAccess: () => import("../../../lib/storage/metadata.ts").then((metadata) => metadata.getDataAccess()),
};

const asText = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);

export function createDesktopContext(deps: DesktopContextDeps = defaultDeps): DesktopContext {
  const slots = emptyDesktopContextSlots();
  let copiedByReply: string[] = [];

  /** A command with a fallback: its failure (or an answer that is no text) gives the fallback. */
  const ask = (cmd: string, fallback: string, args?: Record<string, unknown>) =>
    deps.invokeNative<unknown>(cmd, args).then(
      (answer) => asText(answer, fallback),
      () => fallback,
    );
  const listed = (on: boolean, cmd: string, args?: Record<string, unknown>) =>
    on ? ask(cmd, NO_ITEMS, args) : Promise.resolve(NO_ITEMS);

  async function gatherDesktopContext() {
    if (!deps.isDesktopShell()) return;
    try {
      const settings = await deps.getDataAccess();
      // capture_screen and get_active_window have no fallback: either failing leaves every slot as it was.
      const [screen, windowPair, focused, calendar, reminders, email, battery, focusMode] = await Promise.all([
        settings.screen ? deps.invokeNative<unknown>("capture_screen") : Promise.resolve(""),
        deps.invokeNative<unknown>("get_active_window"),
        ask("get_focused_text", ""),
        listed(settings.calendar, "get_calendar_events", { days: 7 }),
        listed(settings.reminders, "get_reminders"),
        listed(settings.email, "read_email", { count: 10 }),
        ask("get_battery_status", ""),
        ask("get_focus_mode", ""),
      ]);
      const [application, title] = Array.isArray(windowPair) ? (windowPair as unknown[]) : [];
      slots.screenImage = settings.screen ? asText(screen, "") : "";
      slots.activeWindow = [application, title]
        .filter((part): part is string => typeof part === "string" && part !== "")
        .join(ACTIVE_WINDOW_SEPARATOR);
      slots.focusedText = focused;
      slots.calendarContext = calendar;
      slots.remindersContext = reminders;
      slots.emailContext = email;
      slots.batteryContext = battery;
      slots.focusModeContext = focusMode;
      if (!settings.clipboard) slots.clipboardText = "";
    } catch {
      // nothing of the gathering reaches the user; the earlier values stay
    }
  }

  async function onShellClipboard(text: string) {
    // The monitor reports only new text, so a note is used up by its next report, whichever text that is.
    const fromReply = copiedByReply.includes(text);
    copiedByReply = [];
    if (fromReply) return;
    try {
      const settings = await deps.getDataAccess();
      slots.clipboardText = settings.clipboard ? text : "";
    } catch {
      // the slot keeps its text
    }
  }

  return {
    slots,
    gatherDesktopContext,
    onShellClipboard,
    noteCopiedByReply(text) {
      copiedByReply.push(text);
    },
  };
}

/** The loop's answers to the shell's events; each reads the loop's state when it runs. */
export interface ShellLoopActions {
  onShellListen(): void;
  onShellStop(): void;
  /** Gathers the desktop context to its end, then acts on the loop. */
  onShellToggle(): Promise<void>;
}

export interface ShellListenerDeps {
  isDesktopShell(): boolean;
  listenNative<T>(event: string, handler: (record: NativeEvent<T>) => void): Promise<() => void>;
}

const defaultListenerDeps: ShellListenerDeps = { isDesktopShell, listenNative };

/**
 * Listens, one registration after the other, for "orva://listen",
 * "orva://stop", "orva://clipboard" and "orva://toggle". The result drops
 * them all; a registration that completes after the drop is undone at once
 * and the ones not yet made are never made, so no event is handled twice.
 */
export function registerShellListeners(
  loop: ShellLoopActions,
  onClipboard: (text: string) => void,
  deps: ShellListenerDeps = defaultListenerDeps,
): () => void {
  if (!deps.isDesktopShell()) return () => {};
  const handlers: Array<[string, (record: NativeEvent<unknown>) => void]> = [
    ["orva://listen", () => loop.onShellListen()],
    ["orva://stop", () => loop.onShellStop()],
    [
      "orva://clipboard",
      (record) => {
        if (typeof record.payload === "string") onClipboard(record.payload);
      },
    ],
    ["orva://toggle", () => void loop.onShellToggle()],
  ];
  let dropped = false;
  const stops: Array<() => void> = [];
  const undo = (stop: () => void) => {
    try {
      stop();
    } catch {
      // the shell is gone already
    }
  };

  void (async () => {
    for (const [event, handler] of handlers) {
      if (dropped) return;
      try {
        const stop = await deps.listenNative(event, handler);
        if (dropped) undo(stop);
        else stops.push(stop);
      } catch {
        // an event the shell cannot deliver is simply not heard
      }
    }
  })();

  return () => {
    dropped = true;
    stops.splice(0).forEach(undo);
  };
}
