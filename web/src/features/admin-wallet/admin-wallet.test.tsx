import { fireEvent, render, screen, within } from "@testing-library/react";
import { useStandIn } from "../../../test-support/stand-in.ts";

const scan = vi.hoisted(() => ({ text: "" }));
vi.mock("../../lib/wallet/qr-scanner.tsx", () => ({
  QrScanner: ({ onResult }: { onResult: (t: string) => void }) => (
    <button type="button" onClick={() => onResult(scan.text)}>
      fake scan
    </button>
  ),
}));

const { standIn, ready } = useStandIn();
let Page: typeof import("./admin-wallet.tsx").default;
const main = () => standIn().main;

beforeAll(async () => {
  await ready;
  Page = (await import("./admin-wallet.tsx")).default;
});

/** The admin's console wallet in XCD at 2.7, holding `xcd`, and a second user reachable by phone. */
async function show({
  xcd = 270,
  currency = "XCD",
  rate = 2.7,
}: { xcd?: number; currency?: string; rate?: number } = {}) {
  main().consoleWallet("admin-1", { currency, rate, micro: Math.round((xcd / rate) * 1e6), name: "Ops" });
  main().consoleWallet("user-2", { phone: "+17675551234", name: "Bea" });
  localStorage.setItem("orva_token", main().issueTokens({ user: "admin-1", admin: true }).access_token);
  render(<Page />);
  await screen.findByText("Available balance");
}
const panel = (name: string) => screen.getByRole("region", { name });
const amountOf = (region: HTMLElement) => within(region).getByRole("textbox", { name: /^Amount/ });
const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } });
const lastBody = (path: string) => main().calls("POST", path).at(-1)?.json;

describe("the console wallet", () => {
  it.each([
    ["12,5", 4_629_630],
    ["12.5", 4_629_630],
    ["27", 10_000_000],
    ["1,234.5", null],
    ["1.2.3", null],
    ["12abc", null],
    ["", null],
    ["0", null],
  ])("Send %j posts %j millionths at rate 2.7", async (amount, micro) => {
    await show();
    const send = panel("Send");
    type(within(send).getByRole("textbox", { name: "…or paste recipient user id" }), " user-2 ");
    type(amountOf(send), amount);
    fireEvent.click(within(send).getByRole("button", { name: "Send" }));
    if (micro === null) {
      expect(await within(send).findByText("Enter a recipient and amount")).toBeInTheDocument();
      expect(main().calls("POST", "/wallet/transfer")).toHaveLength(0);
      return;
    }
    expect(await within(send).findByText("Sent ✓")).toBeInTheDocument();
    expect(lastBody("/wallet/transfer")).toEqual({ to_user_id: "user-2", amount_usdc: micro, memo: null });
  });

  it("a wallet without a rate sends 27 as 27 USDC, and a refusal for want of money says so", async () => {
    await show({ xcd: 10, currency: "USD", rate: 1 });
    const send = panel("Send");
    type(within(send).getByRole("textbox", { name: "…or paste recipient user id" }), "user-2");
    type(amountOf(send), "27");
    fireEvent.click(within(send).getByRole("button", { name: "Send" }));
    expect(await within(send).findByText("Insufficient balance")).toBeInTheDocument();
    expect(lastBody("/wallet/transfer").amount_usdc).toBe(27_000_000);
  });

  it("finds a recipient by phone, and reads only Orva codes from the scanner", async () => {
    await show();
    const send = panel("Send");
    type(within(send).getByRole("textbox", { name: "Recipient phone (+1…)" }), " +17675551234 ");
    fireEvent.click(within(send).getByRole("button", { name: "Look up" }));
    expect(await within(send).findByText("→ Bea")).toBeInTheDocument();
    expect(within(send).getByRole("textbox", { name: "…or paste recipient user id" })).toHaveValue("user-2");
    expect(main().requests.some((r) => r.path === "/wallet/lookup?phone=%2B17675551234")).toBe(true);
    type(within(send).getByRole("textbox", { name: "Recipient phone (+1…)" }), "+1000");
    fireEvent.click(within(send).getByRole("button", { name: "Look up" }));
    expect(await within(send).findByText("No user with that phone")).toBeInTheDocument();

    scan.text = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
    fireEvent.click(within(send).getByRole("button", { name: "Scan QR code" }));
    fireEvent.click(screen.getByRole("button", { name: "fake scan" }));
    expect(await within(send).findByText("That's not a Orva QR code")).toBeInTheDocument();
    scan.text = "ORVA:USER:abc123";
    fireEvent.click(within(send).getByRole("button", { name: "Scan QR code" }));
    fireEvent.click(screen.getByRole("button", { name: "fake scan" }));
    expect(await within(send).findByText("→ Scanned ✓")).toBeInTheDocument();
    expect(within(send).getByRole("textbox", { name: "…or paste recipient user id" })).toHaveValue("abc123");
  });

  it("adds money by card: only the source travels, the brand shows, a short number is refused", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Add money" }));
    const add = panel("Add money");
    const number = within(add).getByRole("textbox", { name: "Card number" });
    type(number, "4111111111111111");
    expect(number).toHaveValue("4111 1111 1111 1111");
    expect(within(add).getByText("Visa")).toBeInTheDocument();
    type(within(add).getByRole("textbox", { name: "MM / YY" }), "12/30");
    type(within(add).getByRole("textbox", { name: "CVC" }), "123");
    type(amountOf(add), "12,5");
    fireEvent.click(within(add).getByRole("button", { name: "Add" }));
    expect(await within(add).findByText("Added $12.50 via Visa.")).toBeInTheDocument();
    expect(lastBody("/wallet/deposit")).toEqual({ amount_usdc: 4_629_630, source: "card" });
    type(within(add).getByRole("textbox", { name: "Card number" }), "41111111111");
    type(amountOf(add), "5");
    fireEvent.click(within(add).getByRole("button", { name: "Add" }));
    expect(await within(add).findByText("Enter a valid card number")).toBeInTheDocument();
    type(amountOf(add), "5abc");
    fireEvent.click(within(add).getByRole("button", { name: "Add" }));
    expect(await within(add).findByText("Enter an amount")).toBeInTheDocument();
    expect(main().calls("POST", "/wallet/deposit")).toHaveLength(1);
  });

  it.each([
    ["USD", "2000123", "JPMorgan Chase", "021000021"],
    ["USD", "9000123", "Bank of America", "026009593"],
    ["XCD", "0512345", "CIBC Caribbean", "0213-0005"],
  ])("cashes out in %s from account %s to %s", async (currency, account, bank, routing) => {
    await show({ xcd: 500, currency, rate: currency === "USD" ? 1 : 2.7 });
    fireEvent.click(screen.getByRole("button", { name: "Cash out" }));
    const out = panel("Cash out to bank");
    type(within(out).getByRole("textbox", { name: "Bank account number" }), account);
    expect(within(out).getByText(`→ ${bank} · routing ${routing}`, { exact: false })).toBeInTheDocument();
    type(amountOf(out), "10");
    fireEvent.click(within(out).getByRole("button", { name: "Cash out" }));
    expect(
      await within(out).findByText(`Cash-out of $10.00 to ${bank} — settling via the bank rail (~T+1).`),
    ).toBeInTheDocument();
    expect(lastBody("/wallet/withdraw")).toMatchObject({ bank_name: bank, bank_account: account });
  });

  it("a picked bank replaces the detected one until the account changes", async () => {
    await show({ currency: "USD", rate: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Cash out" }));
    const out = panel("Cash out to bank");
    type(within(out).getByRole("textbox", { name: "Bank account number" }), "2000");
    fireEvent.click(within(out).getByRole("button", { name: "not your bank?" }));
    fireEvent.change(within(out).getByRole("combobox", { name: "Your bank" }), { target: { value: "Wells Fargo" } });
    expect(within(out).getByText("→ Wells Fargo", { exact: false })).toBeInTheDocument();
    type(within(out).getByRole("textbox", { name: "Bank account number" }), "20001");
    expect(within(out).getByText("→ JPMorgan Chase", { exact: false })).toBeInTheDocument();
  });

  it("disburses by user id without a look-up, else by phone; the list and balance come again", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Disburse (admin)" }));
    const pay = panel("Disburse (admin)");
    type(within(pay).getByRole("textbox", { name: "Recipient phone (+1…)" }), "+17675551234");
    type(within(pay).getByRole("textbox", { name: "…or paste user id" }), "user-2");
    type(within(pay).getByRole("textbox", { name: "Amount ($)" }), "27");
    fireEvent.click(within(pay).getByRole("button", { name: "Disburse" }));
    expect(await within(pay).findByText("Disbursed ✓")).toBeInTheDocument();
    expect(main().calls("GET", "/wallet/lookup")).toHaveLength(0);
    type(within(pay).getByRole("textbox", { name: "Recipient phone (+1…)" }), "+1999");
    type(within(pay).getByRole("textbox", { name: "Amount ($)" }), "1");
    fireEvent.click(within(pay).getByRole("button", { name: "Disburse" }));
    expect(await within(pay).findByText("No user with that phone")).toBeInTheDocument();
    expect(main().calls("POST", "/wallet/disburse")).toHaveLength(1);
    expect(main().wallet.accounts.get("user-2")!.micro).toBe(10_000_000);
    expect(main().calls("GET", "/wallet").length).toBeGreaterThanOrEqual(2);
  });

  it("shows the load error and keeps what it had; the request code names the user", async () => {
    main().script("GET", "/wallet", { status: 503, body: {} });
    localStorage.setItem("orva_token", main().issueTokens({ user: "admin-1", admin: true }).access_token);
    render(<Page />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Error: 503");
    fireEvent.click(screen.getByRole("button", { name: "Request" }));
    expect(screen.queryByRole("region", { name: "Receive" })).toBeNull();
  });

  it("lists activity with kinds written out and signs", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Disburse (admin)" }));
    type(within(panel("Disburse (admin)")).getByRole("textbox", { name: "…or paste user id" }), "admin-1");
    type(within(panel("Disburse (admin)")).getByRole("textbox", { name: "Amount ($)" }), "5");
    fireEvent.click(within(panel("Disburse (admin)")).getByRole("button", { name: "Disburse" }));
    const activity = await screen.findByRole("region", { name: "Recent activity" });
    expect(await within(activity).findByText("Disbursement")).toBeInTheDocument();
    expect(within(activity).getByText("Government disbursement")).toBeInTheDocument();
    expect(within(activity).getByText("+$5.00")).toBeInTheDocument();
  });
});
