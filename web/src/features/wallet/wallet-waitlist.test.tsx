import "fake-indexeddb/auto";
import { fireEvent, render, screen } from "@testing-library/react";
import { HelmetProvider } from "react-helmet-async";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let Page: typeof import("./wallet-waitlist.tsx").default;
let setMetadata: typeof import("../../lib/storage/local-store.ts").setMetadata;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  Page = (await import("./wallet-waitlist.tsx")).default;
  ({ setMetadata } = await import("../../lib/storage/local-store.ts"));
});

async function show({ civic, region = "" }: { civic?: string; region?: string } = {}) {
  const tokens = main().issueTokens({ user: "user-1" });
  main().users.set("user-1", { id: "user-1", email: "ada@example.com", phone: null, first_name: "", last_name: "" });
  main().account = { ...main().account, user_region: region };
  localStorage.setItem("orva_token", tokens.access_token);
  await setMetadata("civic_location", civic ?? "");
  render(
    <HelmetProvider>
      <Page />
    </HelmetProvider>,
  );
  await screen.findByDisplayValue("ada@example.com");
}
const country = () => screen.getByRole("combobox", { name: "Country" }) as HTMLSelectElement;

describe("the wallet waitlist", () => {
  it.each([
    ['{"country":"jm","state":"","city":""}', "", "JM"],
    ["", "TT", "TT"],
    ["not json", "tt", "TT"],
    ['{"country":"zz"}', "", ""],
  ])("a civic location %j with the account's region %j selects %j", async (civic, region, code) => {
    await show({ civic, region });
    await vi.waitFor(() => expect(country().value).toBe(code));
  });

  it("sends the country's name, then shows the done message", async () => {
    await show({ civic: '{"country":"JM"}' });
    await vi.waitFor(() => expect(country().value).toBe("JM"));
    fireEvent.click(screen.getByRole("button", { name: "Add me to the waitlist" }));
    expect(await screen.findByRole("status")).toHaveTextContent("You're on the list. We'll be in touch.");
    expect(main().wallet.waitlist).toEqual([{ email: "ada@example.com", region: "Jamaica" }]);
  });

  it("never sends an address without @, nor without a country; a failure keeps the form", async () => {
    await show();
    fireEvent.change(screen.getByRole("textbox", { name: "Email" }), { target: { value: "ada.example.com" } });
    fireEvent.submit(screen.getByRole("button", { name: "Add me to the waitlist" }).closest("form")!);
    expect(await screen.findByRole("alert")).toHaveTextContent("Enter a valid email.");
    fireEvent.change(screen.getByRole("textbox", { name: "Email" }), { target: { value: " ada@example.com " } });
    fireEvent.submit(screen.getByRole("button", { name: "Add me to the waitlist" }).closest("form")!);
    expect(await screen.findByRole("alert")).toHaveTextContent("Please select your country.");
    expect(main().calls("POST", "/wallet/waitlist")).toHaveLength(0);
    fireEvent.change(country(), { target: { value: "TT" } });
    main().script("POST", "/wallet/waitlist", { status: 500, body: {} });
    fireEvent.submit(screen.getByRole("button", { name: "Add me to the waitlist" }).closest("form")!);
    expect(await screen.findByRole("alert")).toHaveTextContent("Something went wrong — please try again.");
    fireEvent.submit(screen.getByRole("button", { name: "Add me to the waitlist" }).closest("form")!);
    await screen.findByRole("status");
    expect(main().wallet.waitlist).toEqual([{ email: "ada@example.com", region: "Trinidad And Tobago" }]);
  });
});
