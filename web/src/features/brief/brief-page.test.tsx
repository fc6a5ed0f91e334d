import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { installFakeShell, type FakeShell } from "../../../test-support/fake-shell.ts";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let BriefPage: typeof import("./brief-page.tsx").default;
let metadata: typeof import("../../lib/storage/metadata.ts");

beforeAll(async () => {
  await ready;
  ({ default: BriefPage } = await import("./brief-page.tsx"));
  metadata = await import("../../lib/storage/metadata.ts");
});

let shell: FakeShell | null = null;
afterEach(async () => {
  shell?.remove();
  shell = null;
  await metadata.setMetadata("brief_cache", "");
  await metadata.setMetadata("brief_cache_date", "");
});

const today = () => new Date().toISOString().slice(0, 10);
const brief = (summary: string) => ({ date: today(), greeting: "Hello Ada", summary, highlights: [] });

function signIn() {
  const tokens = standIn().main.issueTokens({ user: "user-1" });
  localStorage.setItem("orva_token", tokens.access_token);
  return standIn().main.personalOf("user-1");
}

const briefCalls = () => standIn().main.requests.filter((r) => r.pathname.startsWith("/brief/"));

function open() {
  render(
    <MemoryRouter>
      <BriefPage />
    </MemoryRouter>,
  );
}

describe("DailyBriefPage in a browser", () => {
  it("shows the service's brief and keeps it for the day", async () => {
    const mine = signIn();
    mine.brief = {
      ...brief("Two meetings."),
      highlights: [{ type: "mission", title: "Plant trees", body: "Saturday", urgent: true }],
    };
    open();
    await screen.findByText("Two meetings.");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Hello Ada");
    expect(screen.getByText("Plant trees").closest("li")).toHaveTextContent("missionUrgentPlant treesSaturday");
    await waitFor(async () => expect(await metadata.getMetadata("brief_cache_date")).toBe(today()));
    expect(JSON.parse(await metadata.getMetadata("brief_cache")).summary).toBe("Two meetings.");
  });

  it("shows today's kept brief without asking the service, and skips yesterday's", async () => {
    signIn();
    await metadata.setMetadata("brief_cache", JSON.stringify(brief("Kept this morning.")));
    await metadata.setMetadata("brief_cache_date", today());
    open();
    await screen.findByText("Kept this morning.");
    expect(briefCalls()).toEqual([]);
  });

  it("offers to generate when there is none, and stays there when the service makes none", async () => {
    signIn();
    await metadata.setMetadata("brief_cache", JSON.stringify(brief("Yesterday's.")));
    await metadata.setMetadata("brief_cache_date", "2000-01-01");
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Generate Brief" }));
    await waitFor(() => expect(briefCalls().map((r) => `${r.method} ${r.pathname}`)).toHaveLength(3));
    expect(briefCalls().map((r) => `${r.method} ${r.pathname}`)).toEqual([
      "GET /brief/today",
      "POST /brief/generate",
      "GET /brief/today",
    ]);
    await screen.findByRole("button", { name: "Generate Brief" });
    expect(screen.queryByText("Yesterday's.")).toBeNull();

    standIn().main.personalOf("user-1").generated = brief("Freshly made.");
    fireEvent.click(screen.getByRole("button", { name: "Generate Brief" }));
    await screen.findByText("Freshly made.");
    expect(screen.getByRole("button", { name: "Generate New Brief" })).toBeEnabled();
  });

  it("asks for sign-in without a token and loads nothing", async () => {
    open();
    expect(screen.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/signin");
    expect(screen.getByText("to view your daily brief.")).toBeInTheDocument();
    expect(briefCalls()).toEqual([]);
  });
});

describe("DailyBriefPage in the program", () => {
  it("builds the brief from the desktop's commands, no network", async () => {
    signIn();
    shell = installFakeShell((cmd) => {
      if (cmd === "get_calendar_events") return JSON.stringify([{ title: "Dentist", start: "09:30" }]);
      if (cmd === "get_battery_status") return JSON.stringify({ percent: 12, charging: false });
      if (cmd.startsWith("plugin:sql|")) throw new Error("no database here");
      return "[]";
    });
    open();
    await screen.findByText("You have 1 calendar event today.");
    expect(screen.getByText("Dentist")).toBeInTheDocument();
    expect(screen.getByText("Battery at 12% — consider plugging in.")).toBeInTheDocument();
    expect(briefCalls()).toEqual([]);
    expect(shell.calls.map(([cmd]) => cmd).filter((cmd) => !cmd.startsWith("plugin:"))).toEqual([
      "get_calendar_events",
      "get_reminders",
      "read_email",
      "get_battery_status",
    ]);
  });
});
