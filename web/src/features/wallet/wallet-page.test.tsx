import { fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { HelmetProvider } from "react-helmet-async";
import { useStandIn } from "../../../test-support/stand-in.ts";

// The provider's kit, as the page loads it: a stand-in that completes each challenge at the
// stand-in service with the credentials the page handed it, as the real kit would after the PIN.
const kit = vi.hoisted(() => ({ base: "", loads: 0, refuse: "" }));
vi.mock("./wallet-sdk.ts", async (original) => ({
  ...(await original<typeof import("./wallet-sdk.ts")>()),
  loadWalletSdk: async () => {
    kit.loads += 1;
    return { W3SSdk: FakeKit };
  },
}));
const { FakeKit } = vi.hoisted(() => {
  class FakeKit {
    app?: { appId: string };
    auth?: { userToken: string; encryptionKey: string };
    setAppSettings(s: { appId: string }) {
      this.app = s;
    }
    setAuthentication(a: { userToken: string; encryptionKey: string }) {
      this.auth = a;
    }
    async getDeviceId() {
      return "device-1";
    }
    execute(challengeId: string, done: (e?: unknown) => void) {
      if (kit.refuse) return done({ message: kit.refuse });
      fetch(`${kit.base}/circle-kit/execute`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ challengeId, appId: this.app?.appId, ...this.auth }),
      }).then(
        async (r) => (r.ok ? done() : done({ message: (await r.json()).error })),
        (e) => done(e),
      );
    }
  }
  return { FakeKit };
});
const opened = vi.hoisted(() => [] as string[]);
vi.mock("../../lib/bridge.ts", async (original) => ({
  ...(await original<typeof import("../../lib/bridge.ts")>()),
  openExternal: async (url: string) => void opened.push(url),
}));

const { standIn, ready } = useStandIn();
let Page: typeof import("./wallet-page.tsx").default;
const main = () => standIn().main;
const VALID = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

beforeAll(async () => {
  await ready;
  kit.base = main().url;
  Page = (await import("./wallet-page.tsx")).default;
});
beforeEach(() => {
  kit.refuse = "";
  opened.length = 0;
});

function show(user: string | null = "user-1") {
  if (user) localStorage.setItem("orva_token", main().issueTokens({ user }).access_token);
  render(
    <HelmetProvider>
      <MemoryRouter>
        <Page />
      </MemoryRouter>
    </HelmetProvider>,
  );
}

describe("the wallet page's cash tab", () => {
  it.each([
    ["a signed-out visitor", null],
    ["a user the wallet is not open to", "user-1"],
  ] as const)("invites %s to the waitlist", async (_who, user) => {
    show(user);
    await screen.findByText("Cash is coming");
    expect(screen.getByRole("link", { name: "Join the waitlist" })).toHaveAttribute("href", "/wallet/early-access");
  });

  it(
    "creates the wallet: the kit completes the challenge it was given, and the page asks until the address is there",
    { timeout: 15000 },
    async () => {
      main().enableCashWallet("user-1", { readyAfter: 1 });
      show();
      fireEvent.click(await screen.findByRole("button", { name: "Create wallet" }));
      expect(screen.getByRole("button", { name: "Setting up…" })).toBeDisabled();
      const address = await screen.findByText(/^0x[0-9a-f]{40}$/, {}, { timeout: 10000 });
      expect(address.textContent).toBe(main().wallet.circle.get("user-1")!.address);
      expect([...main().wallet.challenges.values()].filter((c: { done: boolean }) => c.done)).toHaveLength(1);
      // One provision to open, one after the challenge that is still without an address, one with it.
      expect(main().calls("POST", "/wallet/circle/provision")).toHaveLength(3);
      expect(screen.getByText("Base · USDC")).toBeInTheDocument();
    },
  );

  it("shows the kit's refusal under the set-up card and stays there", async () => {
    main().enableCashWallet("user-1");
    kit.refuse = "User cancelled";
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Create wallet" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("User cancelled");
    expect(screen.getByRole("button", { name: "Create wallet" })).toBeEnabled();
  });

  async function sendPanel(usdc = 20) {
    main().enableCashWallet("user-1", { address: VALID.toLowerCase(), blockchain: "MATIC-AMOY", usdc });
    show();
    await screen.findByText(`$${usdc.toFixed(2)}`);
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    return screen.getByRole("region", { name: "Send USDC" });
  }

  it.each([
    ["12,5", VALID, "12.5"],
    ["12.5", VALID.toLowerCase(), "12.5"],
    ["1,234.5", VALID, null],
    ["1.2.3", VALID, null],
    ["12abc", VALID, null],
    ["0", VALID, null],
    ["5", VALID.replace("aA", "AA"), null],
  ])("an amount %j to %s sends %j", async (amount, to, sent) => {
    const panel = await sendPanel();
    fireEvent.change(within(panel).getByRole("textbox", { name: "Recipient address" }), { target: { value: to } });
    fireEvent.change(within(panel).getByRole("textbox", { name: "Amount in USDC" }), { target: { value: amount } });
    fireEvent.click(within(panel).getByRole("button", { name: "Confirm with PIN" }));
    if (sent === null) {
      await within(panel).findByRole("alert");
      expect(main().calls("POST", "/wallet/circle/transfer")).toHaveLength(0);
      return;
    }
    await within(panel).findByText("Sent — confirming on-chain.");
    expect(main().calls("POST", "/wallet/circle/transfer")[0]!.json).toEqual({ to, amount: sent });
    expect(main().wallet.circle.get("user-1")!.usdc).toBe(20 - Number(sent));
    expect(within(panel).getByRole("textbox", { name: "Amount in USDC" })).toHaveValue("");
  });

  it("keeps Confirm off until both fields hold something, and Max puts the balance", async () => {
    const panel = await sendPanel(3.5);
    const confirm = within(panel).getByRole("button", { name: "Confirm with PIN" });
    expect(confirm).toBeDisabled();
    fireEvent.click(within(panel).getByRole("button", { name: "Max" }));
    expect(within(panel).getByRole("textbox", { name: "Amount in USDC" })).toHaveValue("3.5");
    fireEvent.change(within(panel).getByRole("textbox", { name: "Recipient address" }), { target: { value: " " } });
    expect(confirm).toBeDisabled();
  });

  it("a send the service does not allow fails before any kit screen", async () => {
    const panel = await sendPanel();
    main().script("POST", "/wallet/circle/transfer", { status: 200, body: { enabled: false } });
    fireEvent.change(within(panel).getByRole("textbox", { name: "Recipient address" }), { target: { value: VALID } });
    fireEvent.change(within(panel).getByRole("textbox", { name: "Amount in USDC" }), { target: { value: "1" } });
    fireEvent.click(within(panel).getByRole("button", { name: "Confirm with PIN" }));
    expect(await within(panel).findByRole("alert")).toHaveTextContent("Sending isn't available yet");
    expect([...main().wallet.challenges.values()]).toHaveLength(0);
  });

  it("adds money through the on-ramp's address for the wallet's network, or says it is not open", async () => {
    main().enableCashWallet("user-1", { address: VALID, blockchain: "MATIC-AMOY", usdc: 1 });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Add money" }));
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    expect(new URL(opened[0]!).searchParams.get("network")).toBe("polygon");
    expect(screen.getByText("Polygon · USDC")).toBeInTheDocument();
    main().wallet.onrampOpen = false;
    fireEvent.click(screen.getByRole("button", { name: "Add money" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Adding money isn't available yet");
  });

  it("lists activity: money in and out with their signs and two decimals", async () => {
    const wallet = main().enableCashWallet("user-1", { address: VALID, usdc: 7 });
    wallet.transactions.push(
      { id: "t1", direction: "out", usdc: -2.5, state: "CONFIRMED" },
      { id: "t2", direction: "in", usdc: 4, created_at: "2026-03-01T10:00:00Z" },
    );
    show();
    const rows = await screen.findAllByRole("listitem");
    expect(rows[0]).toHaveTextContent("Sent");
    expect(rows[0]).toHaveTextContent("confirmed");
    expect(rows[0]).toHaveTextContent("−$2.50");
    expect(rows[1]).toHaveTextContent("Received");
    expect(rows[1]).toHaveTextContent("+$4.00");
  });
});
