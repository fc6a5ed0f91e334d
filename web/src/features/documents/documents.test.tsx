import "fake-indexeddb/auto";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { useStandIn } from "../../../test-support/stand-in.ts";
import { generatedMarkdown } from "../../../test-support/stand-in-server.mjs";

const { standIn, ready } = useStandIn();
const main = () => standIn().main;
let db: typeof import("../../lib/storage/db.ts");
let types: typeof import("./doc-types.ts");
let ListPage: typeof import("./documents-page.tsx").default;
let DetailPage: typeof import("./document-detail.tsx").default;

beforeAll(async () => {
  await ready;
  db = await import("../../lib/storage/db.ts");
  types = await import("./doc-types.ts");
  ListPage = (await import("./documents-page.tsx")).default;
  DetailPage = (await import("./document-detail.tsx")).default;
});
afterEach(async () => {
  for (const d of await db.listDocuments()) await db.deleteDocument(d.id);
});

function signIn() {
  const tokens = main().issueTokens({ user: "user-1" });
  localStorage.setItem("orva_token", tokens.access_token);
  localStorage.setItem("orva_refresh_token", tokens.refresh_token);
}

function show(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/documents" element={<ListPage />} />
        <Route path="/documents/:id" element={<DetailPage />} />
      </Routes>
    </MemoryRouter>,
  );
}

const remote = (doc: {
  id: string;
  title: string;
  doc_type: string;
  content: string;
  metadata?: Record<string, unknown>;
}) => main().memoryOf("user-1").documents.push(doc);

describe("document helpers", () => {
  it.each([
    [42_000, "42s ago"],
    [59_999, "59s ago"],
    [60_000, "1m ago"],
    [3_599_000, "59m ago"],
    [3_600_000, "1h ago"],
    [86_399_000, "23h ago"],
    [2 * 86_400_000 + 5_000, "2d ago"],
  ])("formatAge of %i ms ago is %s", (ago, text) => {
    const now = 1_760_000_000_000;
    expect(types.formatAge(new Date(now - ago).toISOString(), now)).toBe(text);
  });

  it("labels known types by their texts and unknown ones by their title-cased form", () => {
    const t = (key: string) => `<${key}>`;
    expect(types.groupLabel(t, "research_paper")).toBe("<typeResearchPaper>");
    expect(types.singularLabel(t, "research_paper")).toBe("<typeResearchPaperSg>");
    expect(types.groupLabel(t, "field_trip_log")).toBe("Field Trip Log");
    expect(types.singularLabel(t, "constructor")).toBe("Constructor");
  });

  it("copies a meeting's notes only, and everything of a meeting without the separator", () => {
    const sep = types.TRANSCRIPT_SEPARATOR;
    expect(types.copyTextOf({ doc_type: "meeting", content: `# N${sep}raw${sep}more` })).toBe("# N");
    expect(types.copyTextOf({ doc_type: "meeting_transcript", content: "all of it" })).toBe("all of it");
    expect(types.copyTextOf({ doc_type: "memo", content: `a${sep}b` })).toBe(`a${sep}b`);
  });
});

describe("the documents list", () => {
  it("says so when signed out and asks the service nothing", async () => {
    show("/documents");
    expect(await screen.findByText("Not signed in.")).toBeInTheDocument();
    expect(main().requests).toEqual([]);
  });

  it("shows the device's rows first, then the synced list, with tabs and search over it", async () => {
    signIn();
    await db.saveDocument({ id: "doc-1-a", title: "Local memo", docType: "memo", content: "m" });
    remote({ id: "srv-9", title: "Team sync", doc_type: "meeting", content: "n" });
    const gate = main().hold("GET", "/documents");
    show("/documents");
    await screen.findByText("Local memo");
    expect(screen.getByText("1 document")).toBeInTheDocument();
    expect(screen.queryByText("Team sync")).toBeNull();
    gate.release();
    await screen.findByText("Team sync");
    expect(screen.getByText("2 documents")).toBeInTheDocument();
    // The local memo was pushed: it now lives under the service's id.
    expect(
      main()
        .calls("POST", "/documents")
        .map((r) => r.json.title),
    ).toEqual(["Local memo"]);
    expect(screen.getByRole("link", { name: /Team sync/ })).toHaveAttribute("href", "/documents/srv-9");

    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["All", "Meetings", "Memos"]);
    fireEvent.click(screen.getByRole("tab", { name: "Meetings" }));
    expect(screen.queryByText("Local memo")).toBeNull();
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "  nothing " } });
    expect(await screen.findByText("No meetings documents")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "All" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: " LOCAL " } });
    expect(screen.getAllByRole("link").map((l) => l.textContent)).toEqual([expect.stringContaining("Local memo")]);
  });

  it("keeps what the store read when the sync fails, and shows a failed read in red", async () => {
    signIn();
    await db.saveDocument({ id: "doc-2-b", title: "Only here", docType: null, content: "x" });
    main().script("GET", "/documents", { status: 500, body: "down" });
    main().script("POST", "/documents", { status: 500, body: "down" });
    show("/documents");
    await screen.findByText("Only here");
    await waitFor(() => expect(main().calls("POST", "/documents")).toHaveLength(1));
    expect(screen.getByText("Only here")).toBeInTheDocument();
    expect(screen.getByText("Documents", { selector: "span" })).toBeInTheDocument();
  });

  it("offers New Document in the empty state and puts the created document first", async () => {
    signIn();
    show("/documents");
    await screen.findByText("No documents yet");
    fireEvent.click(within(screen.getByText("No documents yet").parentElement!).getByRole("button"));
    const dialog = await screen.findByRole("dialog", { name: "New Document" });
    const generate = within(dialog).getByRole("button", { name: "Generate" });
    expect(generate).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText("Title"), { target: { value: "  Launch plan " } });
    fireEvent.change(within(dialog).getByLabelText("Type"), { target: { value: "action_plan" } });
    fireEvent.click(generate);
    await within(dialog).findByText("Created");
    await screen.findByRole("link", { name: /Launch plan/ });
    // A blank prompt sends the title as the topic; the saved content is the service's Markdown.
    expect(
      main()
        .calls("POST", "/generate-document")
        .map((r) => r.json),
    ).toEqual([{ topic: "Launch plan", type: "action_plan" }]);
    const [saved] = await db.listDocuments();
    expect(saved).toMatchObject({
      id: expect.stringMatching(/^srv-/),
      title: "Launch plan",
      docType: "action_plan",
      content: generatedMarkdown("Launch plan", "action_plan"),
      synced: true,
    });
  });
});

describe("creating a document", () => {
  it("keeps a document the service would not save under a local id, unsynced", async () => {
    signIn();
    main().script("POST", "/documents", { status: 503, body: "busy" });
    const { createDocument } = await import("./create-document.ts");
    const item = await createDocument({ title: "T", docType: "memo", prompt: "  the real topic " });
    expect(item.id).toMatch(/^doc-\d+-[0-9a-z]+$/);
    expect(main().calls("POST", "/generate-document")[0]!.json.topic).toBe("the real topic");
    expect(await db.getDocument(item.id)).toMatchObject({
      synced: false,
      content: expect.stringContaining("the real topic"),
    });
  });

  it("writes on the device with the first cached model when WebGPU is there", async () => {
    signIn();
    const { createDocument } = await import("./create-document.ts");
    const asked: string[][] = [];
    await createDocument(
      { title: "Notes", docType: "memo", prompt: "" },
      {
        hasWebGpu: () => true,
        listCachedModels: async () => ["model-a", "model-b"],
        writeLocalDocument: async (...args) => {
          asked.push(args);
          return "# Local [SHAPE:heart] text";
        },
      },
    );
    expect(asked).toEqual([["model-a", "Notes", "memo"]]);
    expect(main().calls("POST", "/generate-document")).toHaveLength(0);
    expect(main().calls("POST", "/documents")[0]!.json.content).not.toContain("[SHAPE");
  });

  it("shows the service's refusal and stores nothing", async () => {
    signIn();
    main().script("POST", "/generate-document", { status: 400, body: "topic too vague" });
    show("/documents");
    fireEvent.click((await screen.findAllByRole("button", { name: "New Document" }))[0]!);
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Title"), { target: { value: "x" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Generate" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("400: topic too vague");
    expect(await db.listDocuments()).toEqual([]);
  });
});

describe("the document page", () => {
  const sep = "\n\n---TRANSCRIPT---\n\n";

  it("reads the device's copy before the service's", async () => {
    signIn();
    await db.saveDocument({ id: "srv-5", title: "Mine", docType: "memo", content: "**local** text" });
    remote({ id: "srv-5", title: "Theirs", doc_type: "memo", content: "remote text" });
    show("/documents/srv-5");
    expect(await screen.findByRole("heading", { level: 1, name: "Mine" })).toBeInTheDocument();
    expect(await screen.findByText("local")).toBeInTheDocument();
    expect(main().calls("GET", "/documents/srv-5")).toHaveLength(0);
  });

  it.each([
    [404, "Document not found."],
    [500, "Not found."],
  ])("a %i reads %s with the way back", async (status, text) => {
    signIn();
    main().script("GET", "/documents/gone", { status, body: "no" });
    show("/documents/gone");
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to documents" })).toHaveAttribute("href", "/documents");
  });

  it("keeps a route id that looks like a path inside the documents path", async () => {
    signIn();
    show(`/documents/${encodeURIComponent("../admin/x")}`);
    await screen.findByText("Document not found.");
    const asked = main()
      .requests.filter((r) => r.method === "GET")
      .map((r) => r.path);
    expect(asked).toEqual(["/documents/..%2Fadmin%2Fx"]);
  });

  it("splits a meeting into notes and a folded transcript, counts it and copies the notes only", async () => {
    signIn();
    remote({
      id: "srv-m",
      title: "Standup",
      doc_type: "meeting",
      content: `## Notes\n\n- ship it${sep}You: one two three\nThem: four${sep}hidden part`,
      metadata: { word_count: 1234, duration_s: 150, audio_url: "https://media.example/standup.ogg" },
    });
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void written.push(text) },
    });
    show("/documents/srv-m");
    await screen.findByText("ship it");
    expect(screen.getByText("Meeting")).toBeInTheDocument();
    expect(document.querySelector("audio")).toHaveAttribute("src", "https://media.example/standup.ogg");
    const fold = screen.getByRole("button", { name: /Full Transcript/ });
    expect(fold).toHaveTextContent("1,234 words · 3 min");
    expect(document.querySelector("[data-transcript]")).toBeNull();
    fireEvent.click(fold);
    expect(document.querySelector("[data-transcript]")!.textContent).toBe("You: one two three\nThem: four");
    expect(screen.queryByText(/hidden part/)).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy notes" })));
    expect(written).toEqual(["## Notes\n\n- ship it"]);
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
  });

  it("counts the transcript's words itself, shows no zero count and no duration under half a minute", async () => {
    signIn();
    remote({
      id: "a",
      title: "A",
      doc_type: "meeting_transcript",
      content: `n${sep}w1 w2  w3`,
      metadata: { duration_s: 29 },
    });
    remote({ id: "b", title: "B", doc_type: "meeting", content: `n${sep}w1 w2`, metadata: { word_count: 0 } });
    const first = show("/documents/a");
    expect(await screen.findByRole("button", { name: /Full Transcript/ })).toHaveTextContent(
      /^Full Transcript3 words$/,
    );
    first.unmount();
    show("/documents/b");
    expect(await screen.findByRole("button", { name: /Full Transcript/ })).toHaveTextContent(/^Full Transcript$/);
  });
});
