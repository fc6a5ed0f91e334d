import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { installFakeShell } from "../../../test-support/fake-shell.ts";
import { countStorageEvents } from "../../../test-support/stand-in.ts";
import OnboardingWizard from "./onboarding-wizard.tsx";

const metadata = vi.hoisted(() => new Map<string, string>());

vi.mock("../../lib/storage/metadata.ts", () => ({
  getMetadata: async (key: string) => metadata.get(key) ?? "",
  setMetadata: async (key: string, value: string) => void metadata.set(key, value),
}));

// A small data set in no particular order: the wizard sorts states and cities itself.
vi.mock("../../lib/places-data.ts", () => ({
  placeData: {
    countries: () => [
      { isoCode: "US", name: "United States" },
      { isoCode: "JM", name: "Jamaica" },
    ],
    statesOf: (country: string) =>
      country === "US"
        ? [
            { isoCode: "NY", name: "New York", countryCode: "US" },
            { isoCode: "CA", name: "California", countryCode: "US" },
          ]
        : [],
    citiesOf: (country: string, state: string) =>
      country === "US" && state === "NY" ? [{ name: "Rochester" }, { name: "Albany" }] : [],
  },
}));

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function renderWizard() {
  const onClose = vi.fn();
  render(
    <MemoryRouter initialEntries={["/brief"]}>
      <OnboardingWizard onClose={onClose} />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return onClose;
}

const wizard = () => document.querySelector<HTMLElement>("[data-onboarding-wizard]")!;
const atStep = (step: number) => waitFor(() => expect(wizard()).toHaveAttribute("data-step", String(step)));
const dots = () => screen.getByTestId("onboarding-dots").children.length;
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

/** From the welcome to the location step, the name being known and the shell answering for the microphone. */
async function toLocationStep() {
  metadata.set("user_name", "Ada");
  const shell = installFakeShell();
  const onClose = renderWizard();
  await waitFor(() => expect(dots()).toBe(4));
  press("Get Started");
  await atStep(3);
  press("Continue");
  await atStep(4);
  shell.remove();
  return onClose;
}

beforeEach(() => metadata.clear());

describe("steps", () => {
  it("skips the name step both ways when the name is known, with four dots", async () => {
    metadata.set("user_name", "Ada");
    renderWizard();
    await waitFor(() => expect(dots()).toBe(4));
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    press("Get Started");
    await atStep(3);
    press("Back");
    await atStep(1);
  });

  it("asks for the name with five dots, ignores a blank one, and saves it trimmed", async () => {
    renderWizard();
    expect(dots()).toBe(5);
    press("Get Started");
    await atStep(2);
    const field = screen.getByPlaceholderText("Your first name");
    await waitFor(() => expect(field).toHaveFocus());
    fireEvent.change(field, { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();
    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => {});
    // Any step change would have started the fade out at once.
    expect(wizard()).toHaveClass("opacity-100");
    expect(metadata.has("user_name")).toBe(false);

    fireEvent.change(field, { target: { value: "  Grace " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await atStep(3);
    expect(metadata.get("user_name")).toBe("Grace");
    // A name typed here does not make it known: Back goes to the name step.
    expect(dots()).toBe(5);
    press("Back");
    await atStep(2);
  });

  it("focuses the name field even when the step renders only after the fade's timers all ran", () => {
    vi.useFakeTimers();
    onTestFinished(() => void vi.useRealTimers());
    renderWizard();
    press("Get Started");
    // Inside act, React renders once the timers are done: a busy page's late render.
    act(() => void vi.advanceTimersByTime(1000));
    expect(wizard()).toHaveAttribute("data-step", "2");
    expect(screen.getByPlaceholderText("Your first name")).toHaveFocus();
  });

  it("steps back from the location to the microphone and from the summary to the location", async () => {
    await toLocationStep();
    press("Skip for now");
    await atStep(5);
    press("Back");
    await atStep(4);
    press("Back");
    await atStep(3);
  });
});

describe("microphone", () => {
  it("goes on inside the shell without asking", async () => {
    const getUserMedia = vi.fn();
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
    await toLocationStep();
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it("shows the error and stays when refused, then goes on once granted with every track stopped", async () => {
    const tracks = [{ stop: vi.fn() }, { stop: vi.fn() }];
    const getUserMedia = vi
      .fn()
      .mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"))
      .mockResolvedValueOnce({ getTracks: () => tracks });
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
    metadata.set("user_name", "Ada");
    renderWizard();
    await waitFor(() => expect(dots()).toBe(4));
    press("Get Started");
    await atStep(3);
    press("Continue");
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not access microphone.");
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(wizard()).toHaveAttribute("data-step", "3");
    press("Continue");
    await atStep(4);
    for (const track of tracks) expect(track.stop).toHaveBeenCalledTimes(1);
  });
});

describe("location", () => {
  const country = () => screen.getByRole("combobox", { name: "Country" });
  const state = () => screen.queryByRole("combobox", { name: "State / Province / Region" });
  const city = () => screen.queryByRole("combobox", { name: "City" });
  const saved = () => metadata.get("civic_location");

  it.each<[string, () => void, string]>([
    ["untouched", () => {}, '{"country":"US","state":"","city":""}'],
    [
      "the country placeholder",
      () => fireEvent.change(country(), { target: { value: "" } }),
      '{"country":"","state":"","city":""}',
    ],
    [
      "a state and a city",
      () => {
        fireEvent.change(state()!, { target: { value: "NY" } });
        fireEvent.change(city()!, { target: { value: "Albany" } });
      },
      '{"country":"US","state":"New York","city":"Albany"}',
    ],
  ])("saves %s", async (_name, choose, expected) => {
    await toLocationStep();
    choose();
    press("Continue");
    await atStep(5);
    expect(saved()).toBe(expected);
  });

  it("sorts the lists, hides the cities until a state is chosen, and clears both on a country change", async () => {
    await toLocationStep();
    expect(Array.from(state()!.querySelectorAll("option")).map((o) => o.textContent)).toEqual([
      "State / Province / Region",
      "California",
      "New York",
    ]);
    expect(city()).toBeNull();
    fireEvent.change(state()!, { target: { value: "NY" } });
    expect(Array.from(city()!.querySelectorAll("option")).map((o) => o.value)).toEqual(["", "Albany", "Rochester"]);
    fireEvent.change(city()!, { target: { value: "Rochester" } });
    fireEvent.change(country(), { target: { value: "JM" } });
    expect(state()).toBeNull();
    expect(city()).toBeNull();
    fireEvent.change(country(), { target: { value: "US" } });
    expect(state()).toHaveValue("");
    expect(city()).toBeNull();
  });

  it.each([
    ['{"country":"US","state":"New York","city":"Albany"}', "NY", "Albany"],
    ['{"country":"US","state":"Manhattan","city":""}', null, null],
  ])("shows a stored %s and writes it back unchanged", async (stored, shownState, shownCity) => {
    metadata.set("civic_location", stored);
    await toLocationStep();
    if (shownState) expect(state()).toHaveValue(shownState);
    if (shownCity) expect(city()).toHaveValue(shownCity);
    press("Continue");
    await atStep(5);
    expect(saved()).toBe(stored);
  });

  it("skips the step without writing", async () => {
    await toLocationStep();
    press("Skip for now");
    await atStep(5);
    expect(metadata.has("civic_location")).toBe(false);
  });

  it("takes an unreadable stored location as none", async () => {
    metadata.set("civic_location", "{not json");
    await toLocationStep();
    expect(country()).toHaveValue("US");
  });
});

describe("ending", () => {
  it("skips from any step: both markers, one storage event, closes, stays on the page, keeps the name", async () => {
    metadata.set("user_name", "Ada");
    const events = countStorageEvents();
    const onClose = renderWizard();
    press("Skip setup");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("orva_onboarding_done")).toBe("1");
    await waitFor(() => expect(metadata.get("onboarding_done")).toBe("1"));
    expect(metadata.get("user_name")).toBe("Ada");
    expect(events.count()).toBe(1);
    events.stop();
    expect(screen.getByTestId("where")).toHaveTextContent("/brief");
  });

  it("finishes on the summary and lands on /talk", async () => {
    const onClose = await toLocationStep();
    press("Skip for now");
    await atStep(5);
    expect(screen.getByText("Remembers what matters to you across every conversation")).toBeInTheDocument();
    press("Got it, let's go");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("orva_onboarding_done")).toBe("1");
    await waitFor(() => expect(metadata.get("onboarding_done")).toBe("1"));
    expect(screen.getByTestId("where")).toHaveTextContent("/talk");
  });
});
