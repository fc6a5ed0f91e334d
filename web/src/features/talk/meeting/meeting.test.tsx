import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { useEffect, useState } from "react";
import type { DocumentTitle } from "../../../lib/storage/records.ts";
import { installFakeShell, type FakeShell } from "../../../../test-support/fake-shell.ts";
import { useStandIn } from "../../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
type Modules = {
  capture: typeof import("./meeting-capture.ts");
  notes: typeof import("./meeting-notes.ts");
  meeting: typeof import("./use-meeting.ts");
  controls: typeof import("./meeting-controls.tsx");
  tokens: typeof import("../../../lib/token-store.ts");
};
let m: Modules;
beforeAll(async () => {
  await ready;
  m = {
    capture: await import("./meeting-capture.ts"),
    notes: await import("./meeting-notes.ts"),
    meeting: await import("./use-meeting.ts"),
    controls: await import("./meeting-controls.tsx"),
    tokens: await import("../../../lib/token-store.ts"),
  };
});

let shell: FakeShell | undefined;
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = undefined;
  vi.restoreAllMocks();
});

const main = () => standIn().main;
function signIn() {
  const pair = main().issueTokens();
  m.tokens.storeTokens(pair.access_token, pair.refresh_token);
}

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;
/** A shell whose capture starts and stops; `answers` replaces single commands. */
function desktop(answers: Answers = {}) {
  const fake = installFakeShell((cmd, args) => {
    const answer = answers[cmd];
    if (answer) return answer(args);
    return cmd === "get_capture_status" ? "idle" : null;
  });
  shell = fake;
  const commands = (name: string) => fake.calls.filter(([cmd]) => cmd === name).map(([, args]) => args);
  const listening = (event: string) =>
    fake.calls.filter(([cmd, args]) => cmd === "plugin:event|listen" && args.event === event).length;
  return { fake, commands, listening };
}

const segment = (speaker: string, text: string, timestamp = 0) => ({ speaker, text, timestamp });

async function startedHook() {
  const view = renderHook(() => m.capture.useNativeMeetingCapture());
  await act(() => view.result.current.startCapture());
  expect(view.result.current.isCapturing).toBe(true);
  return view;
}

describe("useNativeMeetingCapture", () => {
  it("appends each segment on its own line, and the final transcript replaces them unless it is empty", async () => {
    const { fake } = desktop();
    const { result } = await startedHook();
    act(() => fake.emit("meeting_segment", segment("You", "hello")));
    act(() => fake.emit("meeting_segment", segment("Them", "hi there")));
    expect(result.current.transcript).toBe("You: hello\nThem: hi there");
    expect(result.current.transcriptRef.current).toBe("You: hello\nThem: hi there");

    act(() => fake.emit("meeting_transcript_ready", { segments: [] }));
    expect(result.current.transcript).toBe("You: hello\nThem: hi there");
    expect(result.current.isCapturing).toBe(false);

    await act(() => result.current.startCapture());
    act(() => fake.emit("meeting_segment", segment("You", "late line")));
    act(() =>
      fake.emit("meeting_transcript_ready", { segments: [segment("Them", "first", 1), segment("You", "second", 2)] }),
    );
    expect(result.current.transcript).toBe("Them: first\nYou: second");
  });

  it("resolves stopCapture only once the final transcript has arrived, or at once when it came first", async () => {
    let early = false;
    const { fake, commands } = desktop({
      stop_meeting_capture: () => {
        if (early) fake.emit("meeting_transcript_ready", { segments: [segment("You", "early")] });
        return null;
      },
    });
    const { result } = await startedHook();
    let stopped = false;
    let stopping!: Promise<void>;
    act(() => {
      stopping = result.current.stopCapture().then(() => void (stopped = true));
    });
    await waitFor(() => expect(commands("stop_meeting_capture")).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(stopped).toBe(false);
    expect(result.current.isCapturing).toBe(true);
    act(() => fake.emit("meeting_transcript_ready", { segments: [segment("You", "done")] }));
    await act(() => stopping);
    expect(result.current.transcriptRef.current).toBe("You: done");

    early = true;
    await act(() => result.current.startCapture());
    await act(() => result.current.stopCapture());
    expect(result.current.isCapturing).toBe(false);
    expect(result.current.transcriptRef.current).toBe("You: early");
  });

  it("a failed stop keeps its text as the error and ends the capture on the page", async () => {
    const { fake } = desktop({
      stop_meeting_capture: () => {
        throw "Not currently capturing";
      },
    });
    const { result } = await startedHook();
    await act(() => result.current.stopCapture());
    expect(result.current.error).toBe("Not currently capturing");
    expect(result.current.isCapturing).toBe(false);
    act(() => fake.emit("meeting_segment", segment("You", "after")));
    expect(result.current.transcript).toBe("");
  });

  it("a second meeting in the same page shows each of its lines once", async () => {
    const { fake, listening } = desktop();
    const { result } = await startedHook();
    act(() => fake.emit("meeting_segment", segment("You", "one")));
    act(() => fake.emit("meeting_transcript_ready", { segments: [segment("You", "one")] }));
    act(() => result.current.clearTranscript());
    await act(() => result.current.startCapture());
    act(() => fake.emit("meeting_segment", segment("Them", "two")));
    act(() => fake.emit("meeting_segment", segment("You", "three")));
    expect(result.current.transcript).toBe("Them: two\nYou: three");
    expect(listening("meeting_segment")).toBe(2);
  });

  it.each([
    { name: "a 2xx answer", answer: { status: 200, body: { key: "k-123" } }, key: "k-123" },
    { name: "a null key", answer: { status: 200, body: { key: null } }, key: "" },
    { name: "a 500", answer: { status: 500, body: { error: "down" } }, key: "" },
    { name: "an unreadable body", answer: { status: 200, body: "not json" }, key: "" },
    { name: "a network failure", answer: { drop: true }, key: "" },
  ])("the speech key from $name is $key", async ({ answer, key }) => {
    signIn();
    main().script("GET", "/stt-key", answer);
    const { commands } = desktop();
    await startedHook();
    expect(commands("start_meeting_capture")).toEqual([{ googleSttKey: key }]);
  });

  it("a 401 after the silent refresh gives the empty key, and the shell's refusal becomes the error", async () => {
    const { commands } = desktop({
      start_meeting_capture: (args) => {
        if (args.googleSttKey === "") throw "Google STT key not configured";
        return null;
      },
    });
    const { result } = renderHook(() => m.capture.useNativeMeetingCapture());
    await act(() => result.current.startCapture());
    expect(
      main()
        .calls("GET", "/stt-key")
        .map((r) => r.headers.authorization),
    ).toEqual([undefined]);
    expect(commands("start_meeting_capture")).toEqual([{ googleSttKey: "" }]);
    expect(result.current.error).toBe("Google STT key not configured");
    expect(result.current.isCapturing).toBe(false);
    expect(commands("open_screen_recording_settings")).toHaveLength(0);
  });

  it.each([
    { refusal: "Permission denied by the portal", settings: 1 },
    { refusal: new Error("screen-recording not allowed"), settings: 1 },
    { refusal: "Access DENIED", settings: 1 },
    { refusal: "No default input device", settings: 0 },
  ])("a start refused with $refusal opens the settings $settings time(s)", async ({ refusal, settings }) => {
    const { commands } = desktop({
      start_meeting_capture: () => {
        throw refusal;
      },
      open_screen_recording_settings: () => {
        throw "no settings app";
      },
    });
    const { result } = renderHook(() => m.capture.useNativeMeetingCapture());
    await act(() => result.current.startCapture());
    const text = refusal instanceof Error ? refusal.message : refusal;
    expect(result.current.error).toBe(settings ? m.capture.SCREEN_RECORDING_TEXT : text);
    expect(result.current.isCapturing).toBe(false);
    await waitFor(() => expect(commands("open_screen_recording_settings")).toHaveLength(settings));
  });

  it("passes the speech key to the shell and writes it to no console line or storage", async () => {
    signIn();
    main().sttKey = "secret-speech-key-42";
    const lines: unknown[] = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const)
      vi.spyOn(console, level).mockImplementation((...args) => void lines.push(args));
    const { commands } = desktop();
    await startedHook();
    expect(commands("start_meeting_capture")).toEqual([{ googleSttKey: "secret-speech-key-42" }]);
    const stored = [localStorage, sessionStorage].flatMap((s) => Object.keys(s).map((k) => `${k}=${s.getItem(k)}`));
    expect(JSON.stringify([lines, stored])).not.toContain("secret-speech-key-42");
  });

  it("does nothing outside the shell", async () => {
    const { result } = renderHook(() => m.capture.useNativeMeetingCapture());
    expect(result.current.isSupported).toBe(false);
    await act(() => result.current.startCapture());
    expect(main().calls("GET", "/stt-key")).toHaveLength(0);
  });
});

describe("saveMeetingNotes", () => {
  const day = new Date(2027, 0, 5, 12);
  const documentBodies = () =>
    main()
      .calls("POST", "/documents")
      .map((r) => r.json);

  it("saves the service's notes as a meeting document, counting the labels as words", async () => {
    signIn();
    const transcript = "  You: hello there\nThem: hi  \n";
    const saved = await m.notes.saveMeetingNotes(transcript, { now: day });
    expect(
      main()
        .calls("POST", "/meeting-notes")
        .map((r) => [r.headers["content-type"], r.json]),
    ).toEqual([["application/json", { transcript }]]);
    expect(documentBodies()).toEqual([
      {
        title: "Meeting notes",
        doc_type: "meeting",
        content: "## Notes\n\n- You: hello there\n- Them: hi\n\n---TRANSCRIPT---\n\nYou: hello there\nThem: hi",
        metadata: { word_count: 5, platform: "screen_share" },
      },
    ]);
    expect(saved).toEqual({ id: expect.any(String), title: "Meeting notes" });
  });

  it.each([
    { locale: "en", title: "Meeting — Jan 5, 2027" },
    { locale: "de", title: "Meeting — 5. Jan. 2027" },
  ])(
    "falls back to the trimmed transcript and a dated title in $locale when the notes fail",
    async ({ locale, title }) => {
      signIn();
      main().script("POST", "/meeting-notes", { status: 500, body: { error: "down" } });
      await m.notes.saveMeetingNotes(" You: one two \n", { now: day, locale });
      expect(documentBodies()).toEqual([
        { title, doc_type: "meeting", content: "You: one two", metadata: { word_count: 3, platform: "screen_share" } },
      ]);
    },
  );

  it.each([
    { name: "a document 500", script: () => main().script("POST", "/documents", { status: 500 }) },
    { name: "a document without an id", script: () => main().script("POST", "/documents", { status: 200, body: {} }) },
    {
      name: "unreadable notes",
      script: () => main().script("POST", "/meeting-notes", { status: 200, body: "<html>" }),
    },
    { name: "a network failure", script: () => main().script("POST", "/meeting-notes", { drop: true }) },
  ])("rejects on $name", async ({ script }) => {
    signIn();
    script();
    await expect(m.notes.saveMeetingNotes("You: hi", { now: day })).rejects.toThrow();
  });

  it("sends nothing for a blank transcript", async () => {
    signIn();
    await expect(m.notes.saveMeetingNotes(" \n\t ")).resolves.toBeNull();
    expect(main().requests).toHaveLength(0);
  });
});

/** The meeting parts of the talk screen: the button, the chip and the document titles. */
function MeetingBar({ titles, onTitles }: { titles: DocumentTitle[]; onTitles: (titles: DocumentTitle[]) => void }) {
  const [documentTitles, setDocumentTitles] = useState(titles);
  useEffect(() => onTitles(documentTitles), [documentTitles, onTitles]);
  const meeting = m.meeting.useMeeting(setDocumentTitles);
  return (
    <div data-screen="talk">
      <m.controls.MeetingButton meeting={meeting} />
      <m.controls.MeetingStatusChip meeting={meeting} />
    </div>
  );
}

const oldTitles = Array.from({ length: 20 }, (_, i) => ({ id: i, title: `doc ${i}`, type: "document" }));

function renderBar(titles: DocumentTitle[] = oldTitles) {
  const seen: { titles: DocumentTitle[] } = { titles };
  const onTitles = (next: DocumentTitle[]) => void (seen.titles = next);
  const tapped = vi.fn();
  render(
    <div onClick={tapped}>
      <MeetingBar titles={titles} onTitles={onTitles} />
    </div>,
  );
  return { seen, tapped };
}

const button = () => screen.getByRole("button", { name: /meeting/i });
const chip = () => document.querySelector('[data-chip="meeting"]');

describe("meeting button and chip", () => {
  it("starts, stops, saves the notes and links the saved document; the titles keep 20", async () => {
    signIn();
    const { fake, commands } = desktop();
    const { seen, tapped } = renderBar();
    expect(button()).toHaveAttribute("title", "Transcribe meeting audio");
    expect(chip()).toBeNull();

    fireEvent.click(button());
    await waitFor(() => expect(button()).toHaveAttribute("title", "Stop meeting transcription"));
    expect(chip()).toHaveTextContent("Transcribing…");
    act(() => fake.emit("meeting_segment", segment("You", "hello there")));

    fireEvent.click(button());
    await waitFor(() => expect(commands("stop_meeting_capture")).toHaveLength(1));
    expect(chip()).toHaveTextContent("Transcribing…");
    act(() =>
      fake.emit("meeting_transcript_ready", { segments: [segment("You", "hello there"), segment("Them", "bye")] }),
    );
    await waitFor(() => expect(screen.getByRole("link")).toHaveTextContent("Transcript saved to Documents"));
    const [doc] = main().calls("POST", "/documents");
    expect(doc!.json.content).toBe(
      "## Notes\n\n- You: hello there\n- Them: bye\n\n---TRANSCRIPT---\n\nYou: hello there\nThem: bye",
    );
    const id = screen
      .getByRole("link")
      .getAttribute("href")!
      .replace(/^\/documents\//, "");
    expect(id).toMatch(/^srv-\d+$/);
    expect(seen.titles).toHaveLength(20);
    expect(seen.titles.slice(0, 2)).toEqual([{ id, title: "Meeting notes", type: "meeting" }, oldTitles[0]]);
    expect(seen.titles.at(-1)).toEqual(oldTitles[18]);

    fireEvent.click(screen.getByRole("link"));
    fireEvent.click(screen.getByRole("button", { name: "×" }));
    expect(chip()).toBeNull();
    expect(tapped).not.toHaveBeenCalled();
  });

  it("a second click while the last audio is transcribed neither stops nor saves again", async () => {
    signIn();
    const { fake, commands } = desktop();
    renderBar();
    fireEvent.click(button());
    await waitFor(() => expect(chip()).toHaveTextContent("Transcribing…"));
    fireEvent.click(button());
    await waitFor(() => expect(commands("stop_meeting_capture")).toHaveLength(1));
    fireEvent.click(button());
    act(() => fake.emit("meeting_transcript_ready", { segments: [segment("You", "once")] }));
    await waitFor(() => expect(screen.getByRole("link")).toBeInTheDocument());
    expect(commands("stop_meeting_capture")).toHaveLength(1);
    expect(main().calls("POST", "/documents")).toHaveLength(1);
  });

  it("shows a failed save in red until the chip is tapped", async () => {
    signIn();
    main().script("POST", "/documents", { status: 500 });
    const { fake } = desktop();
    renderBar();
    fireEvent.click(button());
    await waitFor(() => expect(chip()).toHaveTextContent("Transcribing…"));
    fireEvent.click(button());
    act(() => fake.emit("meeting_transcript_ready", { segments: [segment("You", "one two")] }));
    await waitFor(() => expect(chip()).toHaveTextContent("Save failed — tap to dismiss"));
    expect(chip()!.className).toContain("border-red-500");
    fireEvent.click(chip()!);
    expect(chip()).toBeNull();
  });

  it("a tap on the chip during capture stops without saving; the final transcript then shows as ready", async () => {
    signIn();
    const { fake, commands } = desktop();
    renderBar();
    fireEvent.click(button());
    await waitFor(() => expect(chip()).toHaveTextContent("Transcribing…"));
    act(() => fake.emit("meeting_segment", segment("You", "a b")));
    fireEvent.click(chip()!);
    await waitFor(() => expect(commands("stop_meeting_capture")).toHaveLength(1));
    act(() => fake.emit("meeting_transcript_ready", { segments: [segment("You", "a b"), segment("Them", "c")] }));
    // "You: a b\nThem: c" has four pieces between single spaces.
    await waitFor(() => expect(chip()).toHaveTextContent("Transcript ready (4 words)"));
    expect(main().calls("POST", "/meeting-notes")).toHaveLength(0);
  });

  it("after a reload during a meeting shows it running and can stop and save it", async () => {
    signIn();
    const { fake, commands } = desktop({ get_capture_status: () => "capturing" });
    renderBar();
    await waitFor(() => expect(chip()).toHaveTextContent("Transcribing…"));
    expect(button()).toHaveAttribute("title", "Stop meeting transcription");
    fireEvent.click(button());
    await waitFor(() => expect(commands("stop_meeting_capture")).toHaveLength(1));
    act(() => fake.emit("meeting_transcript_ready", { segments: [segment("Them", "after the reload")] }));
    await waitFor(() => expect(screen.getByRole("link")).toHaveTextContent("Transcript saved to Documents"));
    expect(
      main()
        .calls("POST", "/meeting-notes")
        .map((r) => r.json),
    ).toEqual([{ transcript: "Them: after the reload" }]);
    expect(commands("start_meeting_capture")).toHaveLength(0);
  });

  it("offers no meeting button outside the shell or on a mobile user agent", () => {
    renderBar();
    expect(screen.queryByRole("button", { name: /meeting/i })).toBeNull();
    cleanup();
    desktop();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Linux; Android 14) Mobile");
    renderBar();
    expect(screen.queryByRole("button", { name: /meeting/i })).toBeNull();
  });

  it("carries at most 8,000 units of the meeting transcript in a chat request, and none while empty", () => {
    expect(m.meeting.meetingTranscriptForRequest("")).toBeUndefined();
    expect(m.meeting.meetingTranscriptForRequest("x".repeat(30_000))).toHaveLength(8_000);
  });
});
