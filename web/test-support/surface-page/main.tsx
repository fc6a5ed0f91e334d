// The Talk screen's self-contained parts on a page of their own, for checks in a
// real browser: the document pane's Markdown, the model picker's rows, and the
// attachments' capture from the browser's own (fake) camera and screen.
import { useState, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { MemoryRouter } from "react-router";
import "./page.css";
import { AttachmentChip } from "../../src/features/talk/screen/attachment-chip.tsx";
import {
  attachPhoto,
  attachTextFile,
  createAttachmentStore,
  takeScreenshot,
} from "../../src/features/talk/screen/attachments.ts";
import { DocumentPane } from "../../src/features/talk/screen/document-pane.tsx";
import { INITIAL_PICKER, type PickerState } from "../../src/features/talk/screen/inference.ts";
import { ModelPicker } from "../../src/features/talk/screen/model-picker.tsx";
import type { LocalModelInfo } from "../../src/lib/local-model/catalog.ts";
import { PageTabs } from "../../src/lib/ui/page-tabs.tsx";

const store = createAttachmentStore();

// Every stream the page opens, to see that a capture gives its device back.
const opened: MediaStream[] = [];
for (const name of ["getUserMedia", "getDisplayMedia"] as const) {
  const original = navigator.mediaDevices[name].bind(navigator.mediaDevices) as (c: unknown) => Promise<MediaStream>;
  (navigator.mediaDevices as unknown as Record<string, unknown>)[name] = async (constraints: unknown) => {
    const stream = await original(constraints);
    opened.push(stream);
    return stream;
  };
}
let root: Root | null = null;

function mount(element: React.ReactNode) {
  root?.unmount();
  root = createRoot(document.getElementById("root")!);
  root.render(<MemoryRouter initialEntries={["/talk"]}>{element}</MemoryRouter>);
}

function Chip() {
  const pending = useSyncExternalStore(store.subscribe, store.get);
  return <AttachmentChip pending={pending} onClear={() => store.clear()} />;
}

/** The pane as the Talk screen opens it: from a button that should have the focus back. */
function DocumentFromButton({ content }: { content: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open the document
      </button>
      {open && <DocumentPane title="Check" content={content} savedId="doc-1" onClose={() => setOpen(false)} />}
    </>
  );
}

interface PickerPage {
  mode: string;
  signedIn: boolean;
  picker?: Partial<Omit<PickerState, "cached">> & { cached?: string[] };
  localModels: LocalModelInfo[];
}

const surface = {
  document(content: string, savedId: string | null) {
    mount(<DocumentPane title="Check" content={content} savedId={savedId} onClose={() => {}} />);
  },
  documentFromButton(content: string) {
    mount(<DocumentFromButton content={content} />);
  },
  picker({ mode, signedIn, picker = {}, localModels }: PickerPage) {
    const state = { ...INITIAL_PICKER, ...picker, cached: new Set(picker.cached ?? []) };
    mount(
      <ModelPicker
        mode={mode}
        signedIn={signedIn}
        hasWebGpu
        localModels={localModels}
        picker={state}
        onSelectMode={() => {}}
        onSelectLocal={() => {}}
        onRefreshCached={() => {}}
        onClose={() => {}}
      />,
    );
  },
  /** More tabs than a 320 px box holds. */
  tabs(labels: string[]) {
    const tabs = labels.map((label) => ({ id: label, label }));
    mount(
      <div style={{ width: 320 }}>
        <PageTabs tabs={tabs} active={labels[0]!} onChange={() => {}} className="px-4" />
      </div>,
    );
  },
  chip() {
    mount(<Chip />);
  },
  attachPhoto: () => attachPhoto(store),
  takeScreenshot: () => takeScreenshot(store),
  attachTextFile: () => attachTextFile(store),
  pending: () => store.get(),
  streams: () => ({
    opened: opened.length,
    live: opened.flatMap((s) => s.getTracks()).filter((t) => t.readyState === "live").length,
  }),
  /** The pending image's natural size, decoded by the browser. */
  async imageSize() {
    const image = store.get().image;
    if (!image) return null;
    const element = new Image();
    element.src = `data:${image.mimeType};base64,${image.base64}`;
    await element.decode();
    return { width: element.naturalWidth, height: element.naturalHeight, mimeType: image.mimeType, label: image.label };
  },
};

declare global {
  interface Window {
    surface: typeof surface;
  }
}
window.surface = surface;
