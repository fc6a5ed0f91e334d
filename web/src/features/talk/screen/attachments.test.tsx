import { fireEvent, render, screen } from "@testing-library/react";
import { installFakeShell } from "../../../../test-support/fake-shell.ts";
import { AttachmentChip } from "./attachment-chip.tsx";
import {
  attachPhoto,
  attachTextFile,
  createAttachmentStore,
  firstCharacters,
  frameSize,
  takePhoto,
  takeScreenshot,
  type AttachmentDeps,
  type AttachmentStore,
  type CaptureSettings,
} from "./attachments.ts";

const DESKTOP_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36";
const PHONE_UA = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148";

interface Fake {
  deps: AttachmentDeps;
  opened: Array<[string, unknown]>;
  grabs: CaptureSettings[];
  stoppedTracks: () => number;
}

/** Devices that give one track per stream and frames that name their source. */
function fakeDevices(over: Partial<AttachmentDeps> = {}, userAgent = DESKTOP_UA): Fake {
  const opened: Fake["opened"] = [];
  const grabs: CaptureSettings[] = [];
  let stopped = 0;
  const stream = (source: string) =>
    ({ source, getTracks: () => [{ stop: () => stopped++ }] }) as unknown as MediaStream;
  const deps: AttachmentDeps = {
    platform: () => ({ userAgent, hasDesktopShell: false }),
    getUserMedia: async (c) => (opened.push(["camera", c]), stream("camera")),
    getDisplayMedia: async (c) => (opened.push(["display", c]), stream("display")),
    grabFrame: async (s, settings) => {
      grabs.push(settings);
      return `data:image/jpeg;base64,${(s as unknown as { source: string }).source}`;
    },
    pickFile: async () => null,
    openTextDialog: async () => null,
    readTextFile: async () => "",
    ...over,
  };
  return { deps, opened, grabs, stoppedTracks: () => stopped };
}

describe("photo and screenshot", () => {
  it("a screenshot after a photo replaces it; a text file rides along with the image", async () => {
    const store = createAttachmentStore();
    const { deps, opened, grabs, stoppedTracks } = fakeDevices({
      openTextDialog: async () => "/home/ana/notes/plan.md",
      readTextFile: async () => "# plan",
      platform: () => ({ userAgent: DESKTOP_UA, hasDesktopShell: true }),
    });
    await attachPhoto(store, deps);
    await takeScreenshot(store, deps);
    expect(store.get().image).toEqual({ base64: "display", mimeType: "image/jpeg", label: "Screenshot" });
    expect(opened).toEqual([
      ["camera", { video: true }],
      ["display", { video: true }],
    ]);
    expect(grabs).toEqual([
      { maxWidth: 1280, quality: 0.8 },
      { maxWidth: 1920, quality: 0.75 },
    ]);
    expect(stoppedTracks()).toBe(2);

    await takePhoto(store, deps);
    await attachTextFile(store, deps);
    expect(store.take()).toEqual({
      image: { base64: "camera", mimeType: "image/jpeg", label: "Photo" },
      file: { name: "plan.md", content: "# plan" },
    });
    expect(store.get()).toEqual({ image: null, file: null });
  });

  it.each<[string, Partial<AttachmentDeps>, number]>([
    ["a refused camera", { getUserMedia: async () => Promise.reject(new DOMException("no", "NotAllowedError")) }, 0],
    ["a frame that cannot be drawn", { grabFrame: async () => Promise.reject(new Error("no video")) }, 1],
    ["an empty frame", { grabFrame: async () => "data:," }, 1],
  ])("%s leaves nothing pending and frees the device", async (_name, over, stops) => {
    const store = createAttachmentStore();
    const { deps, stoppedTracks } = fakeDevices(over);
    await takePhoto(store, deps);
    expect(store.get()).toEqual({ image: null, file: null });
    expect(stoppedTracks()).toBe(stops);
  });

  it("on a phone the photo comes from the picker with the file's own type", async () => {
    const cases: Array<[File | null, object | null]> = [
      [
        new File(["png!"], "a.png", { type: "image/png" }),
        { base64: btoa("png!"), mimeType: "image/png", label: "Photo" },
      ],
      [new File(["raw"], "b"), { base64: btoa("raw"), mimeType: "image/jpeg", label: "Photo" }],
      [new File([], "empty.jpg", { type: "image/jpeg" }), null],
      [null, null],
    ];
    for (const [file, image] of cases) {
      const store = createAttachmentStore();
      const accepts: string[] = [];
      const { deps, opened } = fakeDevices({ pickFile: async (accept) => (accepts.push(accept), file) }, PHONE_UA);
      await attachPhoto(store, deps);
      expect(store.get().image).toEqual(image);
      expect([accepts, opened]).toEqual([["image/*"], []]);
    }
  });

  it.each([
    [1920, 1080, 1280, { width: 1280, height: 720 }],
    [640, 480, 1280, { width: 640, height: 480 }],
    [3000, 1001, 1920, { width: 1920, height: 641 }],
  ])("a %ix%i frame at most %i wide is drawn as %o", (w, h, max, size) => {
    expect(frameSize(w, h, max)).toEqual(size);
  });
});

describe("text file", () => {
  const big = "abcdefghij".repeat(2000);

  function captureInput(): { input: () => HTMLInputElement } {
    const clicked: HTMLInputElement[] = [];
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      clicked.push(this);
    });
    return {
      input: () => {
        if (clicked.length !== 1) throw new Error(`${clicked.length} file inputs were clicked`);
        return clicked[0]!;
      },
    };
  }

  async function choose(input: HTMLInputElement, file: File) {
    Object.defineProperty(input, "files", { value: [file] });
    fireEvent.change(input);
  }

  it("inside the program: the native dialog for text types, then the file service, cut to 8,000 characters", async () => {
    const shell = installFakeShell((cmd) =>
      cmd === "plugin:dialog|open" ? "/home/ana/drafts/long notes.md" : cmd === "plugin:fs|read_text_file" ? big : null,
    );
    try {
      const store = createAttachmentStore();
      await attachTextFile(store);
      expect(store.get().file).toEqual({ name: "long notes.md", content: big.slice(0, 8000) });
      expect(shell.calls).toEqual([
        [
          "plugin:dialog|open",
          {
            options: {
              multiple: false,
              filters: [
                { name: "Text", extensions: ["txt", "md", "csv", "json", "py", "js", "ts", "html", "css", "xml"] },
              ],
            },
          },
        ],
        ["plugin:fs|read_text_file", { path: "/home/ana/drafts/long notes.md", options: {} }],
      ]);
    } finally {
      shell.remove();
    }
  });

  it.each<[string, (cmd: string) => unknown]>([
    ["a cancelled dialog", () => null],
    [
      "a refused read",
      (cmd) => {
        if (cmd === "plugin:fs|read_text_file") throw "forbidden path";
        return "/etc/shadow";
      },
    ],
  ])("inside the program %s leaves nothing pending", async (_name, answer) => {
    const shell = installFakeShell(answer);
    try {
      const store = createAttachmentStore();
      await attachTextFile(store);
      expect(store.get().file).toBeNull();
    } finally {
      shell.remove();
    }
  });

  it("in a browser: a hidden file input for text types; the file keeps its own name and its first 8,000 characters", async () => {
    const { input } = captureInput();
    const store = createAttachmentStore();
    const done = attachTextFile(store);
    await vi.waitFor(() => input());
    expect(input().accept).toBe(".txt,.md,.csv,.json,.py,.js,.ts,.html,.css,.xml,text/*");
    expect(input().isConnected && input().hidden).toBe(true);
    await choose(input(), new File([big], "report.csv", { type: "text/csv" }));
    await done;
    expect(store.get().file).toEqual({ name: "report.csv", content: big.slice(0, 8000) });
    expect(input().isConnected).toBe(false);
  });

  it("counts characters, not code units, and keeps a short text whole", () => {
    const faces = "😀".repeat(9000);
    expect(Array.from(firstCharacters(faces))).toHaveLength(8000);
    expect(firstCharacters(faces).length).toBe(16000);
    expect(firstCharacters("short")).toBe("short");
  });
});

describe("attachment chip", () => {
  function renderChip(store: AttachmentStore) {
    const onClear = vi.fn(() => store.clear());
    render(<AttachmentChip pending={store.get()} onClear={onClear} />);
    return onClear;
  }

  it.each<[string, (s: AttachmentStore) => void, string | null]>([
    ["nothing", () => {}, null],
    [
      "a photo and a file",
      (s) => (s.setFile({ name: "a.md", content: "" }), s.setImage(image("Photo"))),
      "Photo ready",
    ],
    ["a screenshot", (s) => s.setImage(image("Screenshot")), "Screenshot ready"],
    ["a file alone", (s) => s.setFile({ name: "plan.md", content: "x" }), "plan.md"],
  ])("with %s reads %j", (_name, fill, text) => {
    const store = createAttachmentStore();
    fill(store);
    renderChip(store);
    if (text === null) expect(screen.queryByRole("button")).toBeNull();
    else expect(screen.getByRole("button")).toHaveTextContent(text);
  });

  it("drops both attachments on a click that goes no further", () => {
    const store = createAttachmentStore();
    store.setImage(image("Photo"));
    store.setFile({ name: "a.md", content: "" });
    const behind = vi.fn();
    const onClear = vi.fn(() => store.clear());
    render(
      <div onClick={behind}>
        <AttachmentChip pending={store.get()} onClear={onClear} />
      </div>,
    );
    fireEvent.click(screen.getByRole("button"));
    expect([onClear.mock.calls.length, behind.mock.calls.length]).toEqual([1, 0]);
    expect(store.get()).toEqual({ image: null, file: null });
  });
});

function image(label: "Photo" | "Screenshot") {
  return { base64: "eA==", mimeType: "image/jpeg", label } as const;
}
