import { fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";
import { countMissions, type JoinedCommunityMission, type ProgrammeEnrolment } from "./mission-records.ts";

const { standIn, ready } = useStandIn();
let Missions: typeof import("./missions-page.tsx").default;
let Detail: typeof import("./mission-detail.tsx").default;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  Missions = (await import("./missions-page.tsx")).default;
  Detail = (await import("./mission-detail.tsx")).default;
});

function show(path: string, { signedIn = true } = {}) {
  if (signedIn) localStorage.setItem("orva_token", main().issueTokens({ user: "user-1" }).access_token);
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/missions" element={<Missions />} />
        <Route path="/missions/:id" element={<Detail />} />
      </Routes>
    </MemoryRouter>,
  );
}

const enrol = (missionId: string, status: string, extra = {}) => ({
  id: `en-${missionId}-${status}`,
  missionId,
  status,
  joinedAt: "2026-11-02T10:00:00Z",
  ...extra,
});

function seedUser() {
  main().civic.signups.set(
    "user-1",
    new Map([
      ["cm-1", { my_status: "completed", joined_at: "2026-10-01T10:00:00Z" }],
      ["cm-2", { my_status: "active" }],
    ]),
  );
  main().civic.enrolments.set("user-1", [
    enrol("gp-1", "active"),
    enrol("gp-2", "in_progress"),
    enrol("gp-3", "completed", { completedAt: "2026-12-01T10:00:00Z" }),
  ]);
}

describe("countMissions", () => {
  const community = (status: string) => ({ my_status: status }) as JoinedCommunityMission;
  const enrolment = (status: string) => ({ status }) as ProgrammeEnrolment;
  it.each([
    [[], [], { my: 0, active: 0, completed: 0 }],
    [["joined", "completed"], ["active", "in_progress", "completed"], { my: 5, active: 3, completed: 2 }],
    [["whatever"], ["paused"], { my: 2, active: 1, completed: 0 }],
  ])("community %j with enrolments %j", (communityStatuses, enrolmentStatuses, expected) => {
    const counts = countMissions([1, 2], enrolmentStatuses.map(enrolment), [1], communityStatuses.map(community));
    expect(counts).toEqual({ all: 2, forYou: 1, ...expected });
  });
});

describe("the missions page", () => {
  it("opens on My with the counts, the joined missions (no links) and the enrolments with their dates", async () => {
    seedUser();
    show("/missions");
    await screen.findByRole("tab", { name: "My (5)" });
    expect(screen.getByRole("tab", { name: "All (3)" })).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "For You (0)" })).toBeInTheDocument();
    expect(document.querySelector("[data-count=active]")).toHaveTextContent("3");
    expect(document.querySelector("[data-count=completed]")).toHaveTextContent("2");
    const river = document.querySelector<HTMLElement>("[data-community=cm-1]")!;
    expect(within(river).getByText("Completed")).toBeInTheDocument();
    expect(
      within(river).getByText(`Joined ${new Date("2026-10-01T10:00:00Z").toLocaleDateString()}`),
    ).toBeInTheDocument();
    expect(river.closest("a")).toBeNull();
    const done = document.querySelector<HTMLElement>("[data-enrolment=en-gp-3-completed]")!;
    expect(done.closest("a")).toHaveAttribute("href", "/missions/gp-3");
    expect(
      within(done).getByText(`Completed ${new Date("2026-12-01T10:00:00Z").toLocaleDateString()}`),
    ).toBeInTheDocument();
    expect(within(done).queryByText(/^Due /)).toBeNull();
    expect(within(done).getByText("Mission Accomplished")).toBeInTheDocument();
    const active = document.querySelector<HTMLElement>("[data-enrolment=en-gp-1-active]")!;
    expect(
      within(active).getByText(`Due ${new Date("2027-05-01T17:00:00Z").toLocaleDateString()}`),
    ).toBeInTheDocument();
    expect(within(active).getByText("Goal: Safer, cleaner towns")).toBeInTheDocument();
  });

  it("each list that fails leaves its own tab empty; the others fill", async () => {
    seedUser();
    main().script("GET", "/missions/velmi/matches", { status: 500 });
    main().script("GET", "/missions/mine", { drop: true });
    main().script("GET", "/missions/velmi/list", { status: 200, body: { data: [main().civic.catalogue[0]] } });
    show("/missions");
    await screen.findByRole("tab", { name: "My (3)" });
    expect(screen.getByRole("tab", { name: "For You (0)" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "All (1)" }));
    const card = screen.getByRole("link", { name: /Youth coding corps/ });
    expect(card).toHaveAttribute("href", "/missions/gp-1");
    expect(within(card).getByText("Enrolled")).toBeInTheDocument();
    expect(within(card).getByText("3/20 participants")).toBeInTheDocument();
  });

  it("For You shows each match's score and only its first two reasons", async () => {
    main().civic.matches.set("user-1", [{ missionId: "gp-3", matchScore: 87, reasons: ["a", "b", "c", "d"] }]);
    show("/missions");
    fireEvent.click(await screen.findByRole("tab", { name: "For You (1)" }));
    const card = screen.getByRole("link", { name: /Road safety wardens/ });
    expect(within(card).getByText("87% match")).toBeInTheDocument();
    expect(
      within(card)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["· a", "· b"]);
  });

  it("with nothing joined, the empty state's action opens All", async () => {
    show("/missions");
    fireEvent.click(await screen.findByRole("button", { name: "Browse country missions" }));
    expect(screen.getByRole("tab", { name: "All (3)" })).toHaveAttribute("aria-selected", "true");
  });

  it("signed out: the sign-in line and no requests", () => {
    show("/missions", { signedIn: false });
    expect(screen.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/signin");
    expect(main().requests).toEqual([]);
  });
});

describe("the mission detail page", () => {
  it.each([
    ["the mission itself", (m: object) => m],
    ["{data: mission}", (m: object) => ({ data: m })],
  ])("shows a programme answered as %s", async (_, shape) => {
    main().script("GET", "/missions/velmi/detail/gp-1", { status: 200, body: shape(main().civic.catalogue[0]) });
    show("/missions/gp-1");
    expect(await screen.findByRole("heading", { level: 1, name: "Youth coding corps" })).toBeInTheDocument();
    expect(screen.getByText("6h estimated")).toBeInTheDocument();
    expect(screen.getByText("Feb 1, 2027")).toBeInTheDocument();
    expect(screen.getByText("Safer, cleaner towns")).toBeInTheDocument();
  });

  it.each([
    ["an unknown programme", "gp-9", () => {}],
    ["a failing enrolment list", "gp-1", () => main().script("GET", "/missions/velmi/mine", { status: 500 })],
  ])("%s shows the not-found state", async (_, id, arrange) => {
    arrange();
    show(`/missions/${id}`);
    expect(await screen.findByText("Mission not found")).toBeInTheDocument();
  });

  it("joins and leaves through the service, moving the count by one", async () => {
    show("/missions/gp-1");
    await screen.findByText("3 / 20");
    fireEvent.click(screen.getByRole("button", { name: "Join Mission" }));
    await screen.findByRole("button", { name: "Leave Mission" });
    expect(screen.getByText("4 / 20")).toBeInTheDocument();
    expect(screen.getByText("Enrolled")).toBeInTheDocument();
    expect(main().civic.enrolments.get("user-1")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Leave Mission" }));
    await screen.findByRole("button", { name: "Join Mission" });
    expect(screen.getByText("3 / 20")).toBeInTheDocument();
    expect(main().civic.enrolments.get("user-1")).toHaveLength(0);
  });

  it("a completed enrolment does not count as enrolled; a refusal shows the service's message and changes nothing", async () => {
    main().civic.enrolments.set("user-1", [enrol("gp-1", "completed")]);
    show("/missions/gp-1");
    await screen.findByText("3 / 20");
    main().script("POST", "/missions/gov/gp-1/join", { status: 409, body: { message: "Full up." } });
    fireEvent.click(screen.getByRole("button", { name: "Join Mission" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Full up.");
    expect(screen.getByText("3 / 20")).toBeInTheDocument();
    main().script("POST", "/missions/gov/gp-1/join", { drop: true });
    fireEvent.click(screen.getByRole("button", { name: "Join Mission" }));
    await eventually(() => screen.queryByRole("alert")?.textContent === "Something went wrong. Please try again.");
  });

  it("a cancelled programme cannot be joined, but an enrolled user can leave it, never below 0", async () => {
    main().civic.enrolments.set("user-1", [enrol("gp-2", "active")]);
    show("/missions/gp-2");
    await screen.findByText("0 / 20");
    fireEvent.click(screen.getByRole("button", { name: "Leave Mission" }));
    const join = await screen.findByRole("button", { name: "Join Mission" });
    expect(join).toBeDisabled();
    expect(screen.getByText("0 / 20")).toBeInTheDocument();
  });
});
