import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let HealthPage: typeof import("./health-page.tsx").default;
let metadata: typeof import("../../lib/storage/metadata.ts");

beforeAll(async () => {
  await ready;
  ({ default: HealthPage } = await import("./health-page.tsx"));
  metadata = await import("../../lib/storage/metadata.ts");
});

afterEach(async () => {
  for (const key of ["profile_health_goals", "health_records", "health_kit_cache"]) await metadata.setMetadata(key, "");
});

function signIn() {
  const tokens = standIn().main.issueTokens({ user: "user-1" });
  localStorage.setItem("orva_token", tokens.access_token);
  return standIn().main.personalOf("user-1");
}

async function openHealth() {
  const view = render(<HealthPage />);
  await screen.findByRole("heading", { level: 1, name: "Health" });
  await waitFor(() => expect(document.querySelectorAll("[data-device-notice]")).toHaveLength(3));
  return view;
}

const region = (name: string) => screen.getByRole("region", { name });

describe("HealthPage", () => {
  it("shows the Linux notice even with a stored summary, the score, and grouped clinical records", async () => {
    const mine = signIn();
    mine.clinical = [
      {
        id: "c1",
        recordType: "lab_result",
        title: "Blood panel",
        content: { notes: "   ", result: "Stable" },
        icdCodes: ["A1", "B2", "C3"],
        createdAt: "2025-02-03T10:00:00Z",
      },
      { id: "c2", recordType: "allergy", title: "Pollen", content: {}, createdAt: "2025-02-03T10:00:00Z" },
      { id: "c3", recordType: "consultation", title: "Check", createdAt: "2025-02-03T10:00:00Z" },
    ];
    await metadata.setMetadata("health_kit_cache", JSON.stringify({ steps: { today: 4000, weekAvg: 5000 } }));
    await metadata.setMetadata(
      "profile_health_goals",
      JSON.stringify([
        { id: "1", progress: 100 },
        { id: "2", progress: 100 },
        { id: "3", progress: 50 },
        { id: "4", name: "Sleep" },
      ]),
    );
    await openHealth();
    for (const notice of document.querySelectorAll("[data-device-notice]")) {
      expect(notice).toHaveTextContent("Apple Health data is only available on iPhone and Mac.");
    }
    expect(screen.getByText("2 of 4 goals completed")).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Score 50" })).toBeInTheDocument();
    await screen.findByText("Blood panel");
    expect(document.querySelector('[data-clinical="c1"]')).toHaveTextContent("A1, B2");
    expect(document.querySelector('[data-clinical="c1"] [data-summary]')).toHaveTextContent("Stable");
    expect(document.querySelector('[data-clinical="c3"] [data-summary]')).toBeNull();
    expect(screen.queryByText("Pollen")).toBeNull();
    expect(
      [...document.querySelectorAll("[data-clinical-group]")].map((g) => g.getAttribute("data-clinical-group")),
    ).toEqual(["consultation", "lab_result"]);
    expect(standIn().main.calls("GET", "/health/clinical")[0]?.headers.authorization).toMatch(/^Bearer /);
  });

  it("keeps a record's own description and a goal without an empty target", async () => {
    signIn();
    await openHealth();
    const goals = region("Goals");
    fireEvent.click(within(goals).getByRole("button", { name: "+ Add Goals" }));
    const save = within(goals).getByRole("button", { name: "Save Goal" });
    fireEvent.change(within(goals).getByLabelText("Description (optional)"), { target: { value: "For the goal" } });
    expect(save).toBeDisabled();
    fireEvent.change(within(goals).getByLabelText("Goal name (e.g. Run 5km)"), { target: { value: "Run 5km" } });
    fireEvent.click(save);

    const records = region("Records");
    fireEvent.click(within(records).getByRole("button", { name: "+ Add Records" }));
    fireEvent.change(within(records).getByLabelText("Type"), { target: { value: "vaccination" } });
    fireEvent.change(within(records).getByLabelText("Title (e.g. COVID-19 Booster)"), { target: { value: "Booster" } });
    fireEvent.change(within(records).getByLabelText("Description (optional)"), { target: { value: "Left arm" } });
    fireEvent.change(within(records).getByLabelText("Date"), { target: { value: "2025-03-01" } });
    fireEvent.click(within(records).getByRole("button", { name: "Save Record" }));

    await waitFor(async () => expect(await metadata.getMetadata("health_records")).not.toBe(""));
    const [record] = JSON.parse(await metadata.getMetadata("health_records"));
    expect(record).toMatchObject({
      type: "vaccination",
      title: "Booster",
      date: "2025-03-01",
      status: "active",
      description: "Left arm",
    });
    expect(record).not.toHaveProperty("provider");
    const [goal] = JSON.parse(await metadata.getMetadata("profile_health_goals"));
    expect(goal).toMatchObject({ name: "Run 5km", description: "For the goal", current_value: 0, progress: 0 });
    expect(goal).not.toHaveProperty("target");
    expect(document.querySelector("[data-record] [data-date]")?.textContent).toContain("2025");
  });

  it("shows only the sign-in prompt without a token and asks nothing", async () => {
    render(<HealthPage />);
    expect(screen.getByText("Sign in to view your health data.")).toBeInTheDocument();
    expect(screen.queryByRole("region")).toBeNull();
    expect(standIn().main.calls("GET", "/health/clinical")).toEqual([]);
  });
});
