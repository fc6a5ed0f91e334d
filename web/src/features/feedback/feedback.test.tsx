import { fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";
import { FEEDBACK_CATEGORIES } from "./feedback-categories.ts";
import { HISTORY_LIMIT, normaliseCountryCode, prefillLocation, reportBody, withReport } from "./feedback-records.ts";

const metadata = vi.hoisted(() => new Map<string, string>());
vi.mock("../../lib/storage/metadata.ts", () => ({
  getMetadata: async (key: string) => metadata.get(key) ?? "",
  setMetadata: async (key: string, value: string) => void metadata.set(key, value),
}));

// A small data set in the set's own order.
vi.mock("../../lib/places-data.ts", () => ({
  placeData: {
    countries: () => [
      { isoCode: "JM", name: "Jamaica" },
      { isoCode: "FR", name: "France" },
    ],
    statesOf: (country: string) =>
      country === "JM"
        ? [
            { isoCode: "01", name: "Kingston Parish", countryCode: "JM" },
            { isoCode: "02", name: "Saint Andrew", countryCode: "JM" },
          ]
        : country === "FR"
          ? [{ isoCode: "IDF", name: "Île-de-France", countryCode: "FR" }]
          : [],
    citiesOf: (country: string, state: string) =>
      country === "JM" && state === "01"
        ? [{ name: "Allman Town" }, { name: "Kingston" }]
        : country === "FR" && state === "IDF"
          ? [{ name: "Paris" }]
          : [],
  },
}));

const { standIn, ready } = useStandIn();
let Page: typeof import("./feedback-page.tsx").default;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  Page = (await import("./feedback-page.tsx")).default;
});
afterEach(() => metadata.clear());

function show(path = "/feedback") {
  localStorage.setItem("orva_token", main().issueTokens({ user: "user-1" }).access_token);
  render(
    <MemoryRouter initialEntries={[path]}>
      <Page />
    </MemoryRouter>,
  );
}

const select = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const selected = (name: string) => (screen.queryByRole("combobox", { name }) as HTMLSelectElement | null)?.value;

describe("normaliseCountryCode", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    [" jam ", "JM"],
    ["FRA", ""],
    ["fr", "FR"],
    ["vct", "VC"],
  ])("%j gives %j", (value, code) => expect(normaliseCountryCode(value)).toBe(code));
});

describe("prefillLocation", () => {
  const saved = (place: object) => JSON.stringify(place);
  it.each([
    [
      "the query's country, the saved place only for it",
      "JAM",
      saved({ country: "JM", state: "Kingston Parish", city: "" }),
      null,
      { country: "JM", state: "Kingston Parish", city: "" },
    ],
    [
      "a saved place of another country is not used",
      "JAM",
      saved({ country: "FR", state: "IDF", city: "Paris" }),
      null,
      { country: "JM", state: "", city: "" },
    ],
    [
      "an unsupported three-letter query falls back to the saved place",
      "FRA",
      saved({ country: "FR", state: "IDF", city: "Paris" }),
      null,
      { country: "FR", state: "IDF", city: "Paris" },
    ],
    ["a two-letter query", "fr", "", null, { country: "FR", state: "", city: "" }],
    [
      "the network fills only empty fields of the same country",
      null,
      saved({ country: "JM", state: "Kingston Parish", city: "" }),
      { country: "JAM", state: "Saint Andrew", city: "Allman Town" },
      { country: "JM", state: "Kingston Parish", city: "Allman Town" },
    ],
    [
      "the network's country when none was chosen",
      null,
      "not json",
      { country: "FR", state: "IDF" },
      { country: "FR", state: "IDF", city: "" },
    ],
    [
      "another country's network place fills nothing",
      "JAM",
      "",
      { country: "FR", state: "IDF", city: "Paris" },
      { country: "JM", state: "", city: "" },
    ],
  ])("%s", async (_, query, savedRaw, geo, expected) => {
    expect(await prefillLocation(query, savedRaw, async () => geo)).toEqual(expected);
  });

  it("asks the network only while something is missing", async () => {
    const ask = vi.fn(async () => null);
    await prefillLocation(null, saved({ country: "JM", state: "01", city: "Kingston" }), ask);
    expect(ask).not.toHaveBeenCalled();
  });
});

describe("reports and history", () => {
  const base = {
    stateName: "",
    city: "",
    category: "housing",
    subcategory: "",
    title: "  Leak ",
    description: " Water everywhere ",
  };
  it.each([
    ["JM", "JAM"],
    ["FR", "FR"],
  ])("a report for %s is sent with country %s, trimmed, without empty parts", (country, sent) => {
    expect(reportBody({ ...base, country })).toEqual({
      country: sent,
      category: "housing",
      title: "Leak",
      description: "Water everywhere",
    });
  });

  it("keeps the newest entries, the category by its English name", () => {
    const housing = FEEDBACK_CATEGORIES.find((c) => c.id === "housing")!;
    let history = withReport(
      [],
      housing,
      reportBody({ ...base, country: "JM", subcategory: "Zoning issues" }),
      new Date(0),
    );
    expect(history[0]).toMatchObject({
      category: "Housing",
      subcategory: "Zoning issues",
      title: "Leak",
      status: "submitted",
    });
    for (let i = 1; i <= HISTORY_LIMIT; i += 1)
      history = withReport(history, housing, reportBody({ ...base, country: "JM", title: `n${i}` }), new Date(i));
    expect(history).toHaveLength(HISTORY_LIMIT);
    expect(history[0]!.title).toBe(`n${HISTORY_LIMIT}`);
    expect(history.at(-1)!.title).toBe("n1");
  });
});

describe("the feedback page", () => {
  it("opens with the query's category and country and the saved state matched by code, then reports", async () => {
    metadata.set("civic_location", JSON.stringify({ country: "JM", state: "01", city: "allman town" }));
    show("/feedback?category=housing&country=JAM");
    await eventually(() => selected("City") === "Allman Town");
    expect(select("Country").value).toBe("JM");
    expect(select("State / Province / Region").value).toBe("01");
    expect(screen.getByRole("button", { name: /^Housing/ })).toHaveAttribute("aria-pressed", "true");
    expect(main().calls("GET", "/geo/ip")).toHaveLength(0);
    // The start-up choice alone is not remembered.
    expect(metadata.get("civic_location")).toBe(JSON.stringify({ country: "JM", state: "01", city: "allman town" }));

    fireEvent.click(screen.getByRole("button", { name: "Zoning issues" }));
    const submit = screen.getByRole("button", { name: "Submit Feedback" });
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "   " } });
    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "Fence built over the lane" } });
    expect(submit).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: " Lane blocked " } });
    fireEvent.click(submit);
    await screen.findByText("Feedback submitted. Thank you.");
    expect(main().civic.reports).toEqual([
      {
        user: "user-1",
        country: "JAM",
        state: "Kingston Parish",
        city: "Allman Town",
        category: "housing",
        subcategory: "Zoning issues",
        title: "Lane blocked",
        description: "Fence built over the lane",
      },
    ]);
    expect(JSON.parse(metadata.get("feedback_history")!)[0]).toMatchObject({
      category: "Housing",
      title: "Lane blocked",
    });
    expect(screen.getByLabelText("Title")).toHaveValue("");
    expect(select("Country").value).toBe("JM");
  });

  it("a refused report keeps the form and adds nothing to the history", async () => {
    show("/feedback?category=health&country=fr");
    await eventually(() => selected("Country") === "FR");
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Clinic closed" } });
    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "Closed for weeks" } });
    main().script("POST", "/civic/feedback", { status: 503, body: { error: "Try later." } });
    fireEvent.click(screen.getByRole("button", { name: "Submit Feedback" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Try later.");
    expect(screen.queryByText("Feedback submitted. Thank you.")).toBeNull();
    expect(metadata.has("feedback_history")).toBe(false);
    expect(screen.getByLabelText("Title")).toHaveValue("Clinic closed");
    fireEvent.click(screen.getByRole("tab", { name: "My Reports" }));
    expect(await screen.findByText("No reports yet")).toBeInTheDocument();
  });

  it("a choice of the user is remembered by the state's name; another category clears the subcategory", async () => {
    main().civic.geo = { country: "FR" };
    show();
    await eventually(() => selected("Country") === "FR");
    expect(metadata.has("civic_location")).toBe(false);
    fireEvent.change(select("Country"), { target: { value: "JM" } });
    fireEvent.change(select("State / Province / Region"), { target: { value: "01" } });
    fireEvent.change(select("City"), { target: { value: "Kingston" } });
    expect(JSON.parse(metadata.get("civic_location")!)).toEqual({
      country: "JM",
      state: "Kingston Parish",
      city: "Kingston",
    });
    fireEvent.click(screen.getByRole("button", { name: /^Housing/ }));
    fireEvent.click(screen.getByRole("button", { name: "Foreclosures" }));
    fireEvent.click(screen.getByRole("button", { name: /^Utilities/ }));
    expect(screen.queryByRole("button", { name: "Foreclosures" })).toBeNull();
    expect(
      within(screen.getByRole("group", { name: "Be more specific" }))
        .getAllByRole("button")
        .every((b) => b.getAttribute("aria-pressed") === "false"),
    ).toBe(true);
  });

  it("counts the description and takes no more than 1000 characters", async () => {
    show();
    fireEvent.change(await screen.findByLabelText("Description"), { target: { value: "x".repeat(1200) } });
    expect(screen.getByText("1000/1000")).toBeInTheDocument();
    expect((screen.getByLabelText("Description") as HTMLTextAreaElement).value).toHaveLength(1000);
  });

  it("offers no attachments: the report has nowhere to carry them", async () => {
    show();
    await screen.findByLabelText("Title");
    expect(document.querySelector("input[type=file]")).toBeNull();
  });
});
