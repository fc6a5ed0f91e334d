import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryRouter, RouterProvider } from "react-router";
import { countStorageEvents, useStandIn } from "../../../test-support/stand-in.ts";

type Page = typeof import("./sign-in-page.tsx");

const { standIn, ready } = useStandIn();
let page: Page;
let leftFor: string[];

beforeAll(async () => {
  await ready;
  page = await import("./sign-in-page.tsx");
});

beforeEach(() => {
  leftFor = [];
  vi.spyOn(page.leavePage, "go").mockImplementation((to) => void leftFor.push(to));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

function show(path: string) {
  const router = createMemoryRouter([{ path: "/signin", element: <page.default /> }], { initialEntries: [path] });
  return { ...render(<RouterProvider router={router} />), router };
}

const main = () => standIn().main;

/** A link the stand-in mailed to `email`, for a user with the given phone and name. */
async function mailedLink(email: string, user: { phone: string | null; first_name: string }) {
  const answer = await fetch(`${main().url}/auth/magic-link`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email }),
  });
  expect(answer.status).toBe(200);
  const id = `u-${email}`;
  main().users.set(id, { id, email, last_name: "", ...user });
  return main().lastLinkFor(email)!;
}

const stored = () => ({
  access: localStorage.getItem("orva_token"),
  refresh: localStorage.getItem("orva_refresh_token"),
});

describe("an e-mail link", () => {
  it.each([
    [{ phone: null, first_name: "" }, "One more step.", []],
    [{ phone: "+15550000000", first_name: "" }, "What's your name?", []],
    [{ phone: "+15550000000", first_name: "Ada" }, null, ["/account"]],
  ])("for %o shows %j, or leaves for %j", async (user, heading, left) => {
    const token = await mailedLink("ada@example.com", user);
    const storage = countStorageEvents();
    show(`/signin?token=${encodeURIComponent(token)}&redirect=/account`);
    await vi.waitFor(() => expect(main().calls("GET", "/auth/magic-link/verify")).toHaveLength(1));
    if (heading) expect(await screen.findByRole("heading", { name: heading })).toBeInTheDocument();
    else await vi.waitFor(() => expect(leftFor).toEqual(left));
    // The session is the one the service issued for this user, kept without telling the page.
    await vi.waitFor(() => expect(stored().access).not.toBeNull());
    expect(main().sessionOf({ headers: { authorization: `Bearer ${stored().access}` } } as never)?.user).toBe(
      "u-ada@example.com",
    );
    expect(storage.count()).toBe(0);
    expect(leftFor).toEqual(left);
    storage.stop();
  });

  it("that the service refuses says so and offers the e-mail form", async () => {
    show("/signin?token=ml-forged");
    expect(await screen.findByRole("alert")).toHaveTextContent("Link invalid or expired");
    expect(screen.getByRole("button", { name: "Send link" })).toBeDisabled();
    expect(stored().access).toBeNull();
  });

  it("that arrives while the page shows is checked in its turn", async () => {
    const { router } = show("/signin?token=ml-forged");
    await screen.findByRole("alert");
    const token = await mailedLink("di@example.com", { phone: "+15550000002", first_name: "Di" });
    await router.navigate(`/signin?token=${encodeURIComponent(token)}`);
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    expect(main().calls("GET", "/auth/magic-link/verify")).toHaveLength(2);
  });

  it("asks for the phone, then signs in with it as the same user", async () => {
    const token = await mailedLink("bo@example.com", { phone: null, first_name: "Bo" });
    show(`/signin?token=${encodeURIComponent(token)}`);
    await screen.findByRole("heading", { name: "One more step." });
    expect(screen.queryByRole("group", { name: "Sign-in method" })).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Country code" }), { target: { value: "US" } });
    await userEvent.type(screen.getByLabelText("Phone number"), "555 123 4567");
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await userEvent.type(await screen.findByLabelText("Verification code"), main().lastCodeFor("+15551234567")!);
    expect(screen.queryByRole("button", { name: "Change" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    expect(main().users.get("u-bo@example.com")?.phone).toBe("+15551234567");
  });
});

describe("a link for another user while signed in", () => {
  async function signedInAsAdaWithLinkForBo() {
    const ada = main().issueTokens({ user: "u-ada" });
    localStorage.setItem("orva_token", ada.access_token);
    localStorage.setItem("orva_refresh_token", ada.refresh_token);
    main().account = { has_name: true, first_name: "Ada", user_region: "GB" };
    const token = await mailedLink("bo@example.com", { phone: "+15550000000", first_name: "Bo" });
    show(`/signin?token=${encodeURIComponent(token)}`);
    await screen.findByText("You're signed in as Ada. Switch to the account in this link?");
    return ada;
  }

  /** A note of Ada's memory, sealed under the key her session gives. */
  async function adasSealedNote() {
    const sealed = await import("../../lib/storage/sealed-text.ts");
    await sealed.deriveSealingKey(localStorage.getItem("orva_token")!);
    return { sealed, note: await sealed.seal("Ada's note") };
  }

  it("keeps the old session and its memory's key on No", async () => {
    const ada = await signedInAsAdaWithLinkForBo();
    const { sealed, note } = await adasSealedNote();
    await userEvent.click(screen.getByRole("button", { name: "No" }));
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    expect(stored()).toEqual({ access: ada.access_token, refresh: ada.refresh_token });
    expect(await sealed.unseal(note)).toBe("Ada's note");
  });

  it("takes the link's session, and its user's key, on Yes", async () => {
    await signedInAsAdaWithLinkForBo();
    const { sealed, note } = await adasSealedNote();
    await userEvent.click(screen.getByRole("button", { name: "Yes" }));
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    expect(main().sessionOf({ headers: { authorization: `Bearer ${stored().access}` } } as never)?.user).toBe(
      "u-bo@example.com",
    );
    await vi.waitFor(async () => expect(await sealed.unseal(note)).toBe(""));
  });

  it("does not ask when the link is for the user already signed in", async () => {
    const bo = main().issueTokens({ user: "u-bo@example.com" });
    localStorage.setItem("orva_token", bo.access_token);
    const token = await mailedLink("bo@example.com", { phone: "+15550000000", first_name: "Bo" });
    show(`/signin?token=${encodeURIComponent(token)}`);
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    expect(screen.queryByText(/Switch to the account/)).toBeNull();
    expect(stored().access).not.toBe(bo.access_token);
  });
});

describe("the phone way in", () => {
  it("asks GB for consent and sends its time; US needs none, and a change of country clears the box", async () => {
    localStorage.setItem("orva_referral_code", "old-code");
    show("/signin?ref=%20abc%20&redirect=/documents");
    expect(localStorage.getItem("orva_referral_code")).toBe("abc");
    const country = screen.getByRole("combobox", { name: "Country code" });
    fireEvent.change(country, { target: { value: "GB" } });
    await userEvent.type(screen.getByLabelText("Phone number"), "7700a 900123");
    expect(screen.getByLabelText("Phone number")).toHaveValue("7700 900123");
    const proceed = screen.getByRole("button", { name: "Continue" });
    expect(proceed).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox"));
    expect(proceed).toBeEnabled();
    fireEvent.change(country, { target: { value: "US" } });
    expect(screen.queryByRole("checkbox")).toBeNull();
    fireEvent.change(country, { target: { value: "GB" } });
    expect(screen.getByRole("checkbox")).not.toBeChecked();
    await userEvent.click(screen.getByRole("checkbox"));
    await userEvent.click(proceed);

    const code = await screen.findByLabelText("Verification code");
    expect(screen.getByText(/Sent to \+447700900123\./)).toBeInTheDocument();
    await userEvent.type(code, "000");
    expect(screen.getByRole("button", { name: "Sign in" })).toBeDisabled();
    const sent = main().lastCodeFor("+447700900123")!;
    const wrong = sent === "999999" ? "000000" : "999999";
    await userEvent.clear(code);
    await userEvent.type(code, wrong);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Incorrect code. Try again.");

    await userEvent.clear(code);
    await userEvent.type(code, sent);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await vi.waitFor(() => expect(leftFor).toEqual(["/documents"]));
    const verify = main().calls("POST", "/auth/phone/verify").at(-1)!.json;
    expect(verify).toMatchObject({ phone: "+447700900123", code: sent, user_region: "GB", referral_code: "abc" });
    expect(Math.abs(Date.parse(verify.consent_at) - Date.now())).toBeLessThan(60_000);
    expect(main().sessionOf({ headers: { authorization: `Bearer ${stored().access}` } } as never)).not.toBeNull();
    await vi.waitFor(() => expect(main().calls("POST", "/events")).toHaveLength(1));
    expect(main().calls("POST", "/events")[0]!.json).toMatchObject({
      name: "user_signed_in",
      properties: { redirect: "/documents", session_id: verify.session_id },
    });
  });

  it("sends no consent time for US, and a blank ref keeps the stored code", async () => {
    localStorage.setItem("orva_referral_code", "kept");
    show("/signin?ref=%20%20");
    fireEvent.change(screen.getByRole("combobox", { name: "Country code" }), { target: { value: "US" } });
    await userEvent.type(screen.getByLabelText("Phone number"), "(555) 000-0000");
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await userEvent.type(await screen.findByLabelText("Verification code"), main().lastCodeFor("+1(555)000-0000")!);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    const verify = main().calls("POST", "/auth/phone/verify")[0]!.json;
    expect(verify).not.toHaveProperty("consent_at");
    expect(verify.referral_code).toBe("kept");
  });

  it("goes straight on when already signed in", async () => {
    localStorage.setItem("orva_token", main().issueTokens().access_token);
    show("/signin?redirect=https://evil.example/");
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
  });
});

describe("the name step", () => {
  it("saves the trimmed name and goes on; a refusal keeps the step", async () => {
    const token = await mailedLink("cy@example.com", { phone: "+15550000001", first_name: "" });
    show(`/signin?token=${encodeURIComponent(token)}`);
    const first = await screen.findByLabelText("First name");
    await userEvent.type(first, "  Cy ");
    main().script("PATCH", "/auth/name", { status: 500, body: "oops" });
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to save name. Try again.");
    expect(leftFor).toEqual([]);
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await vi.waitFor(() => expect(leftFor).toEqual(["/talk"]));
    expect(main().users.get("u-cy@example.com")).toMatchObject({ first_name: "Cy", last_name: "" });
  });
});
