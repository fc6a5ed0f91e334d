import { Blob as NodeBlob } from "node:buffer";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useStandIn } from "../../../../test-support/stand-in.ts";
import type { DictationDeps, SharedAudio } from "./feedback.ts";
import type { ChatMessage } from "./startup.ts";
import { MIC_CONSTRAINTS } from "../loop/talk-loop.ts";
import { fakeMicrophoneNodes } from "../../../lib/audio/detection-fakes.ts";

type Feedback = typeof import("./feedback.ts");
type Sheet = typeof import("./feedback-sheet.tsx");

const { standIn, ready } = useStandIn();
let feedback: Feedback;
let FeedbackSheet: Sheet["FeedbackSheet"];

beforeAll(async () => {
  await ready;
  feedback = await import("./feedback.ts");
  ({ FeedbackSheet } = await import("./feedback-sheet.tsx"));
});

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  standIn().main.route("POST", "/feedback", () => ({ status: 201, body: { ok: true } }));
});

function conversation(count: number): ChatMessage[] {
  return Array.from({ length: count }, (_, i) => ({
    role: i % 2 === 0 ? "user" : "assistant",
    content: `message ${i + 1}`,
  }));
}

// A microphone whose level the test sets, and recorders that hand back a set number of bytes.
function fakeMicrophone() {
  const level = { value: 0 };
  const recorders: FakeRecorder[] = [];
  const bytes = { next: 600 };
  class FakeRecorder {
    state: RecordingState = "inactive";
    mimeType = "audio/webm;codecs=opus";
    ondataavailable: ((event: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    start() {
      this.state = "recording";
    }
    stop() {
      this.state = "inactive";
      this.ondataavailable?.({ data: new Blob([new Uint8Array(bytes.next)]) });
      this.onstop?.();
    }
  }
  const analyser = {
    fftSize: 512,
    getFloatTimeDomainData: (frame: Float32Array) => frame.fill(level.value),
  } as unknown as AnalyserNode;
  const stream = { getTracks: () => [] } as unknown as MediaStream;
  const audio: SharedAudio = {
    microphone: stream,
    audioContext: {} as BaseAudioContext,
    analyser,
  };
  const transcribed: number[] = [];
  const devices: Omit<DictationDeps, "audio" | "onText" | "onDictatingChange"> = {
    getUserMedia: vi.fn(async () => stream),
    createAudioContext: vi.fn(
      () =>
        ({
          createAnalyser: () => ({ ...analyser }),
          ...fakeMicrophoneNodes(),
        }) as unknown as AudioContext,
    ),
    createRecorder: () => {
      const recorder = new FakeRecorder();
      recorders.push(recorder);
      return recorder;
    },
    transcribe: async (recording) => (transcribed.push(recording.size), "there"),
  };
  return { level, recorders, bytes, audio, devices, transcribed };
}

function renderSheet(history: ChatMessage[] = [], mic = fakeMicrophone()) {
  const onClose = vi.fn();
  render(
    <FeedbackSheet
      history={history}
      voiceState="listening"
      audio={mic.audio}
      onClose={onClose}
      devices={mic.devices}
    />,
  );
  const field = screen.getByRole("textbox") as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.change(field, { target: { value: text } });
  const send = () => fireEvent.click(screen.getByRole("button", { name: "Send" }));
  return { onClose, field, type, send, mic };
}

describe("feedback report", () => {
  it.each([
    ["an empty history sends no context key", 0, undefined],
    ["ten messages send the last six", 10, conversation(10).slice(4)],
    ["three messages send all three", 3, conversation(3)],
  ])("%s", async (_name, count, context) => {
    const { type, send } = renderSheet(conversation(count));
    fireEvent.click(screen.getByRole("button", { name: "Bug" }));
    type("  the orb froze  ");
    send();
    expect(await screen.findByText("Thanks for the feedback.")).toBeInTheDocument();
    const [post] = standIn().main.calls("POST", "/feedback");
    expect(post!.json).toEqual({
      type: "bug",
      message: "  the orb froze  ",
      voice_state: "listening",
      ...(context ? { context } : {}),
    });
    expect("context" in post!.json).toBe(context !== undefined);
  });

  it.each<[string, () => void]>([
    ["a 500", () => standIn().main.script("POST", "/feedback", { status: 500, body: "down" })],
    ["a 401 the refresh cannot cure", () => standIn().main.script("POST", "/feedback", { status: 401, body: {} })],
    ["a dropped connection", () => standIn().main.script("POST", "/feedback", { drop: true })],
  ])("after %s the text stays, an error shows and it can be sent again", async (_name, arrange) => {
    arrange();
    const { field, type, send } = renderSheet();
    type("please keep me");
    send();
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't send your feedback. Please try again.");
    expect(field.value).toBe("please keep me");
    expect(screen.queryByText("Thanks for the feedback.")).toBeNull();
    send();
    expect(await screen.findByText("Thanks for the feedback.")).toBeInTheDocument();
    expect(standIn().main.calls("POST", "/feedback")).toHaveLength(2);
  });

  it("closes itself two and a half seconds after the thanks", async () => {
    vi.useFakeTimers();
    try {
      const onClose = vi.fn();
      render(
        <FeedbackSheet
          history={[]}
          voiceState="idle"
          audio={fakeMicrophone().audio}
          onClose={onClose}
          submit={async () => true}
        />,
      );
      fireEvent.change(screen.getByRole("textbox"), { target: { value: "nice" } });
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
      expect(screen.getByText("It means a lot.")).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(feedback.FEEDBACK_SENT_MS - 1));
      expect(onClose).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends nothing blank, nothing twice, and stays open on the backdrop while sending", async () => {
    const gate = standIn().main.hold("POST", "/feedback");
    const { onClose, type, send } = renderSheet();
    type("   ");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    type("once");
    send();
    expect(await screen.findByRole("button", { name: "Sending…" })).toBeDisabled();
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    gate.release();
    expect(await screen.findByText("Thanks for the feedback.")).toBeInTheDocument();
    expect(standIn().main.calls("POST", "/feedback")).toHaveLength(1);
  });

  it("asks the question that fits the chosen type", () => {
    const { field } = renderSheet();
    expect(field.placeholder).toBe("What would make Orva better?");
    expect(screen.getByRole("button", { name: "Idea" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Question" }));
    expect(field.placeholder).toBe("What are you wondering?");
    fireEvent.click(screen.getByRole("button", { name: "Bug" }));
    expect(field.placeholder).toBe("What went wrong?");
  });
});

describe("feedback dictation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function dictate(mic: ReturnType<typeof fakeMicrophone>, speak: () => void) {
    const view = renderSheet([], mic);
    await act(async () => fireEvent.click(screen.getByTitle("Dictate feedback")));
    expect(view.field.placeholder).toBe("Listening…");
    speak();
    await act(async () => {});
    return view;
  }

  function utterance(mic: ReturnType<typeof fakeMicrophone>, bytes: number) {
    mic.bytes.next = bytes;
    mic.level.value = 0.2;
    act(() => vi.advanceTimersByTime(100));
    mic.level.value = 0.01;
    act(() => vi.advanceTimersByTime(feedback.DICTATION_SILENCE_MS + 40));
  }

  it("adds a heard utterance after a space, and nothing for one under 500 bytes", async () => {
    const mic = fakeMicrophone();
    const { field, type } = renderSheet([], mic);
    type("Hello");
    await act(async () => fireEvent.click(screen.getByTitle("Dictate feedback")));
    utterance(mic, 499);
    await act(async () => {});
    expect([field.value, mic.transcribed]).toEqual(["Hello", []]);
    utterance(mic, 500);
    await act(async () => {});
    expect([field.value, mic.transcribed]).toEqual(["Hello there", [500]]);
    expect(mic.recorders).toHaveLength(2);
  });

  it("a loud sample inside the silence window keeps one recording going", async () => {
    const mic = fakeMicrophone();
    await dictate(mic, () => {
      mic.level.value = 0.2;
      act(() => vi.advanceTimersByTime(100));
      mic.level.value = 0.01;
      act(() => vi.advanceTimersByTime(feedback.DICTATION_SILENCE_MS - 100));
      mic.level.value = 0.2;
      act(() => vi.advanceTimersByTime(100));
      mic.level.value = 0.01;
      act(() => vi.advanceTimersByTime(feedback.DICTATION_SILENCE_MS - 100));
    });
    expect(mic.recorders.map((r) => r.state)).toEqual(["recording"]);
    await act(async () => vi.advanceTimersByTime(200));
    expect(mic.recorders.map((r) => r.state)).toEqual(["inactive"]);
  });

  it("uses the screen's microphone when it has one, and opens and keeps one when it has not", async () => {
    const shared = fakeMicrophone();
    await dictate(shared, () => {});
    expect(shared.devices.getUserMedia).not.toHaveBeenCalled();
    cleanup();

    const bare = fakeMicrophone();
    const stream = bare.audio.microphone;
    bare.audio.microphone = null;
    bare.audio.analyser = null;
    bare.audio.audioContext = null;
    await dictate(bare, () => utterance(bare, 800));
    expect(bare.devices.getUserMedia).toHaveBeenCalledWith(MIC_CONSTRAINTS);
    const kept: SharedAudio = bare.audio;
    expect(kept.microphone).toBe(stream);
    expect(kept.analyser?.fftSize).toBe(512);
    expect(kept.audioContext).not.toBeNull();
    expect(bare.transcribed).toEqual([800]);
  });

  it("a refused microphone never starts dictating", async () => {
    const mic = fakeMicrophone();
    mic.audio.microphone = null;
    mic.devices.getUserMedia = async () => Promise.reject(new DOMException("no", "NotAllowedError"));
    renderSheet([], mic);
    await act(async () => fireEvent.click(screen.getByTitle("Dictate feedback")));
    expect(screen.getByTitle("Dictate feedback")).toBeInTheDocument();
  });

  it("stopping ends the loop, the silence timer and a running recording", async () => {
    const mic = fakeMicrophone();
    await dictate(mic, () => {
      mic.level.value = 0.2;
      act(() => vi.advanceTimersByTime(100));
    });
    await act(async () => fireEvent.click(screen.getByTitle("Stop dictating")));
    expect(mic.recorders.map((r) => r.state)).toEqual(["inactive"]);
    expect(screen.getByRole("textbox")).toHaveAttribute("placeholder", "What would make Orva better?");
    act(() => vi.advanceTimersByTime(5000));
    expect(mic.recorders).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("dictation transcription", () => {
  beforeEach(() => {
    vi.stubGlobal("Blob", NodeBlob);
    vi.spyOn(console, "info").mockImplementation(() => {});
  });

  it("gives the heard text of a 2xx answer and nothing otherwise", async () => {
    const recording = new Blob([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, ...new Array(600).fill(7)])]);
    const context = {} as BaseAudioContext;
    expect(await feedback.transcribeDictation(recording, "audio/webm", context)).toBe("hello there");
    standIn().main.script("POST", "/transcribe-free", { status: 500, body: "no" });
    expect(await feedback.transcribeDictation(recording, "audio/webm", context)).toBeNull();
    standIn().main.script("POST", "/transcribe-free", { status: 200, body: { text: "  " } });
    expect(await feedback.transcribeDictation(recording, "audio/webm", context)).toBeNull();
  });
});
