import { fireEvent, render, screen, within } from "@testing-library/react";
import { useStandIn } from "../../../test-support/stand-in.ts";

// The camera is met in the browser checks; here the scanner hands back the code a test names.
const scan = vi.hoisted(() => ({ text: "" }));
vi.mock("./qr-scanner.tsx", () => ({
  QrScanner: ({ onResult }: { onResult: (t: string) => void }) => (
    <button type="button" onClick={() => onResult(scan.text)}>
      fake scan
    </button>
  ),
}));

const { standIn, ready } = useStandIn();
let IdentityTab: typeof import("./identity-tab.tsx").IdentityTab;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  IdentityTab = (await import("./identity-tab.tsx")).IdentityTab;
});

function show() {
  localStorage.setItem("orva_token", main().issueTokens({ user: "user-1" }).access_token);
  render(<IdentityTab />);
}

async function scanned(text: string) {
  scan.text = text;
  fireEvent.click(await screen.findByRole("button", { name: "+ Scan" }));
  fireEvent.click(screen.getByRole("button", { name: "fake scan" }));
}

describe("the identity tab", () => {
  it.each([
    [{ status: "VALID" }, "✓ Verified by Velmi"],
    [{ verified: true }, "✓ Verified by Velmi"],
    [{ status: "not valid" }, "Presented — awaiting verifier confirmation"],
    [{ status: "revoked" }, "Presented — awaiting verifier confirmation"],
  ])("presents a credential whose verify answer is %j: %s", async (answer, line) => {
    main().addCredential("user-1", { id: "c1", vc_id: "vc/1 a", vc_type: "VerifiableSkillCredential" }, answer);
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Present Skill" }));
    const dialog = screen.getByRole("dialog", { name: "Presenting" });
    expect(await within(dialog).findByText(line)).toBeInTheDocument();
    expect(main().calls("GET", "/identity/credentials/vc/1 a/verify")).toHaveLength(0);
    expect(main().requests.some((r) => r.path === "/identity/credentials/vc%2F1%20a/verify")).toBe(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the code presentable when the verify call fails", async () => {
    main().addCredential("user-1", { id: "c1", vc_id: "vc-2", vc_type: "" });
    main().script("GET", "/identity/credentials/vc-2/verify", { status: 500, body: {} });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Present Credential" }));
    expect(
      await screen.findByText("Couldn't verify right now — the QR is still valid to present."),
    ).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Credential" })).toBeInTheDocument();
  });

  it("a scanned code claiming to be verified is sent and shown unverified", async () => {
    show();
    await scanned('{"name":"Mallory","handle":"@m","verified":true}');
    const row = (await screen.findByText("Mallory")).closest("li")!;
    expect(main().calls("POST", "/wallet/connections")[0]!.json).toEqual({
      name: "Mallory",
      handle: "@m",
      verified: false,
    });
    expect(row).not.toHaveTextContent("✓");
  });

  it("shows as verified only a connection the service vouches for", async () => {
    main().consoleWallet("user-77");
    show();
    await scanned("orva:user:user-77");
    const row = (await screen.findByText("user-77")).closest("li")!;
    expect(within(row).getByText("Verified")).toBeInTheDocument();
  });

  it("a removal the service refuses puts the row back where it was and says so", async () => {
    main()
      .connectionsOfUser("user-1")
      .push({ id: "a", name: "Ada", verified: false }, { id: "b", name: "Bo", verified: false });
    show();
    await screen.findByText("Bo");
    main().script("DELETE", "/wallet/connections/a", { status: 500, body: {} });
    fireEvent.click(screen.getByRole("button", { name: "Remove Ada" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't remove Ada. It's back in your list.");
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      expect.stringContaining("Ada"),
      expect.stringContaining("Bo"),
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Remove Bo" }));
    await vi.waitFor(() =>
      expect(
        main()
          .connectionsOfUser("user-1")
          .map((c: { id: string }) => c.id),
      ).toEqual(["a"]),
    );
    expect(screen.queryByText("Bo")).toBeNull();
  });

  it("shows the empty states when the lists fail to load", async () => {
    main().script("GET", "/identity/credentials", { status: 500, body: {} });
    main().script("GET", "/wallet/connections", { status: 500, body: {} });
    show();
    expect(await screen.findByText("No credentials yet")).toBeInTheDocument();
    expect(screen.getByText("No connections yet")).toBeInTheDocument();
  });
});
