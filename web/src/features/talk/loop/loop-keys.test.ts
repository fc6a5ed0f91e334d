import type { TalkLoop } from "./talk-loop.ts";
import { attachLoopKeys } from "./loop-keys.ts";

function fakeLoop() {
  const pushToTalkDown = vi.fn();
  const pushToTalkUp = vi.fn();
  const toggleMute = vi.fn();
  const loop = { detector: { pushToTalkDown, pushToTalkUp }, toggleMute } as unknown as TalkLoop;
  return { loop, pushToTalkDown, pushToTalkUp, toggleMute };
}

const targets: Array<[string, string, boolean]> = [
  ["the page body", "<div id='t'>text</div>", true],
  ["a plain link-less anchor", "<a id='t'>x</a>", true],
  ["a span inside a heading", "<h1><span id='t'>x</span></h1>", true],
  ["a text field", "<input id='t' type='text'>", false],
  ["a checkbox", "<input id='t' type='checkbox'>", false],
  ["a text area", "<textarea id='t'></textarea>", false],
  ["a button", "<button id='t'>go</button>", false],
  ["an icon inside a button", "<button><svg id='t'></svg></button>", false],
  ["a link", "<a id='t' href='/x'>x</a>", false],
  ["a select", "<select id='t'><option>a</option></select>", false],
  ["an editable element", "<div contenteditable='true'><p id='t'>x</p></div>", false],
  ["a switch", "<div role='switch' id='t'></div>", false],
];

describe("keys while started", () => {
  it.each(targets)("on %s Space and M act on the loop: %s", (_name, html, acts) => {
    document.body.innerHTML = html;
    const target = document.getElementById("t")!;
    const h = fakeLoop();
    const detach = attachLoopKeys(h.loop);
    const space = new KeyboardEvent("keydown", { code: "Space", key: " ", bubbles: true, cancelable: true });
    target.dispatchEvent(space);
    target.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyM", key: "m", bubbles: true, cancelable: true }));
    detach();
    expect(space.defaultPrevented).toBe(acts);
    expect(h.pushToTalkDown).toHaveBeenCalledTimes(acts ? 1 : 0);
    expect(h.toggleMute).toHaveBeenCalledTimes(acts ? 1 : 0);
  });

  it("passes auto-repeat on to push-to-talk, ends it on release, and ignores other keys", () => {
    document.body.innerHTML = "";
    const h = fakeLoop();
    const detach = attachLoopKeys(h.loop);
    const press = (type: string, init: KeyboardEventInit) =>
      document.body.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
    press("keydown", { code: "Space", key: " " });
    press("keydown", { code: "Space", key: " ", repeat: true });
    press("keydown", { code: "Escape", key: "Escape" });
    press("keyup", { code: "Space", key: " " });
    detach();
    press("keydown", { code: "KeyM", key: "M" });
    expect(h.pushToTalkDown.mock.calls).toEqual([[false], [true]]);
    expect(h.pushToTalkUp).toHaveBeenCalledTimes(1);
    expect(h.toggleMute).not.toHaveBeenCalled();
  });
});
