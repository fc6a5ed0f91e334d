import { fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
let Page: typeof import("./permits-page.tsx").default;
const velmi = () => standIn().velmi;

beforeAll(async () => {
  await ready;
  Page = (await import("./permits-page.tsx")).default;
});

function show({ signedIn = true } = {}) {
  if (signedIn) localStorage.setItem("orva_token", standIn().main.issueTokens({ user: "user-1" }).access_token);
  render(
    <MemoryRouter>
      <Page />
    </MemoryRouter>,
  );
}

const dialog = () => within(screen.getByRole("dialog"));
const submitButton = () => dialog().getByRole("button", { name: "Submit Application" });
const type = (label: string, value: string) =>
  fireEvent.change(dialog().getByLabelText(label, { exact: false }), { target: { value } });

async function openType(name: string) {
  fireEvent.click(await screen.findByRole("button", { name: "Apply for a Permit" }));
  fireEvent.click(dialog().getByRole("button", { name: new RegExp(`^${name.replace(/[/]/g, "\\/")}`) }));
}

describe("the permits page", () => {
  it("lists the service's applications: number or short id, translated status, score, dates", async () => {
    velmi().applicationsOf("user-1").push(
      {
        id: "1234567890abcdef",
        permit_number: null,
        status: "under_review",
        ai_completeness_score: 0,
        submitted_at: "2026-12-01T10:00:00Z",
        issued_at: null,
      },
      {
        id: "x2",
        permit_number: "BL-77",
        status: "archived",
        ai_completeness_score: null,
        submitted_at: "2026-10-01T10:00:00Z",
        issued_at: "2026-11-01T10:00:00Z",
      },
    );
    show();
    const first = (await screen.findByText("Application #12345678")).closest("li")!;
    expect(within(first).getByText("Under Review")).toBeInTheDocument();
    expect(within(first).getByText("AI: 0%")).toBeInTheDocument();
    const second = screen.getByText("BL-77").closest("li")!;
    expect(within(second).getByText("archived")).toHaveClass("bg-zinc-400/15");
    expect(within(second).queryByText(/^AI:/)).toBeNull();
    expect(within(second).getByText(/ · Issued /)).toBeInTheDocument();
  });

  it("submit waits for every required field, trimmed; only the chosen type's touched fields are sent", async () => {
    show();
    await openType("Health & Safety Permit");
    type("Facility name", "Blue Mountain Clinic");
    fireEvent.change(dialog().getByLabelText("Facility type", { exact: false }), { target: { value: "Clinic" } });
    type("Facility address", "   ");
    expect(submitButton()).toBeDisabled();
    type("Facility address", " 1 Hope Rd ");
    expect(submitButton()).toBeEnabled();
    // A field typed in and then cleared is sent as an empty text.
    type("Maximum capacity", "40");
    type("Maximum capacity", "");
    fireEvent.click(submitButton());
    await screen.findByText(/^Application #/);
    expect(screen.queryByRole("dialog")).toBeNull();
    const sent = velmi().calls("POST", "/permits")[0]!;
    expect(sent.headers["content-type"]).toBe("application/json");
    expect(sent.json).toEqual({
      permit_type_id: "health",
      form_data: {
        facility_name: "Blue Mountain Clinic",
        facility_type: "Clinic",
        address: " 1 Hope Rd ",
        capacity: "",
      },
    });
  });

  it("changing the type keeps same-named fields and drops the rest", async () => {
    show();
    await openType("Business License");
    type("Business name", "Ada's Bakery");
    type("Business address", "2 King St");
    type("Intended start date", "2027-01-15");
    fireEvent.click(dialog().getByRole("button", { name: /Back to permit types/ }));
    fireEvent.click(dialog().getByRole("button", { name: /^Health & Safety Permit/ }));
    expect(dialog().getByLabelText("Facility address", { exact: false })).toHaveValue("2 King St");
    type("Facility name", "Ada's Bakery");
    fireEvent.change(dialog().getByLabelText("Facility type", { exact: false }), { target: { value: "Restaurant" } });
    fireEvent.click(submitButton());
    await eventually(() => velmi().calls("POST", "/permits").length === 1);
    expect(velmi().calls("POST", "/permits")[0]!.json.form_data).toEqual({
      address: "2 King St",
      facility_name: "Ada's Bakery",
      facility_type: "Restaurant",
    });
    await screen.findByText(/^Application #/);
  });

  it.each([
    [
      "a 500",
      { status: 500, body: "<html>oops" },
      "The application could not be submitted. Check the form and try again.",
    ],
    [
      "a 403 with the service's error",
      { status: 403, body: { error: "Your account cannot apply here." } },
      "Your account cannot apply here.",
    ],
    ["no answer", { drop: true }, "Network error. Try again."],
  ])("%s shows failure, keeps the dialog and the values, and adds no card", async (_, answer, shown) => {
    show();
    await openType("Vehicle / Transport Permit");
    fireEvent.change(dialog().getByLabelText("Vehicle type", { exact: false }), { target: { value: "Bus" } });
    type("Vehicle registration", "PB 1234");
    velmi().script("POST", "/permits", answer);
    fireEvent.click(submitButton());
    expect(await dialog().findByRole("alert")).toHaveTextContent(shown);
    expect(dialog().getByLabelText("Vehicle registration", { exact: false })).toHaveValue("PB 1234");
    expect(submitButton()).toBeEnabled();
    expect(screen.queryByText(/^Application #/)).toBeNull();
    // The same values go again and are taken.
    fireEvent.click(submitButton());
    await screen.findByText(/^Application #/);
    expect(velmi().applicationsOf("user-1")).toHaveLength(1);
  });

  it("verifies the trimmed, encoded number; a revoked permit reads as revoked even when valid", async () => {
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Verify" }));
    const input = dialog().getByRole("textbox", { name: "Enter permit number" });
    fireEvent.change(input, { target: { value: "  RV-9 " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(await dialog().findByText("Permit Revoked")).toBeInTheDocument();
    expect(velmi().requests.at(-1)!.path).toBe("/permits/verify/RV-9");
    fireEvent.change(input, { target: { value: " AB 1/2 " } });
    fireEvent.click(dialog().getByRole("button", { name: "Verify" }));
    expect(await dialog().findByRole("alert")).toHaveTextContent(
      "Could not verify permit. Check the number and try again.",
    );
    expect(velmi().requests.at(-1)!.path).toBe("/permits/verify/AB%201%2F2");
    fireEvent.change(input, { target: { value: "AB-123" } });
    fireEvent.click(dialog().getByRole("button", { name: "Verify" }));
    expect(await dialog().findByText("Valid Permit")).toBeInTheDocument();
    expect(dialog().queryByRole("alert")).toBeNull();
  });

  it("signed out, it loads nothing and asks to sign in", () => {
    show({ signedIn: false });
    expect(screen.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/signin");
    expect(screen.queryByRole("button", { name: "Verify" })).toBeNull();
    expect(velmi().requests).toEqual([]);
  });
});
