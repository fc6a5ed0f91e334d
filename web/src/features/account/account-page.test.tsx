import "fake-indexeddb/auto";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { HelmetProvider } from "react-helmet-async";
import { useStandIn } from "../../../test-support/stand-in.ts";
import { loadPage, reloadPage } from "../../lib/page-load.ts";
import portuguese from "../../messages/pt/pages/account.json";

vi.mock("../../lib/page-load.ts", () => ({ loadPage: vi.fn(), reloadPage: vi.fn() }));

const { standIn, ready } = useStandIn();
let Account: typeof import("./account-page.tsx").default;
let track: typeof import("../../lib/analytics.ts").track;
let apiFetch: typeof import("../../lib/api-client.ts").apiFetch;

beforeAll(async () => {
  await ready;
  ({ default: Account } = await import("./account-page.tsx"));
  ({ track } = await import("../../lib/analytics.ts"));
  ({ apiFetch } = await import("../../lib/api-client.ts"));
});

const THIS_DEVICE = "fp-this";

/** A signed-in user with a phone, no e-mail, this device and one other. */
function signIn() {
  const main = standIn().main;
  const tokens = main.issueTokens({ user: "user-1" });
  main.users.set("user-1", { id: "user-1", phone: "+44 7700 900123", email: null, first_name: "", last_name: "" });
  const account = main.accountOf("user-1");
  account.devices = [
    { fingerprint: THIS_DEVICE, name: "Laptop", last_seen: "2026-03-04T10:00:00Z" },
    { fingerprint: "fp/other", name: null, last_seen: "2026-02-01T10:00:00Z" },
  ];
  localStorage.setItem("orva_token", tokens.access_token);
  localStorage.setItem("orva_refresh_token", tokens.refresh_token);
  localStorage.setItem("velmi_token", "velmi-1");
  localStorage.setItem("orva_device_fingerprint", THIS_DEVICE);
  document.cookie = `orva_token=${tokens.access_token}; path=/`;
  return { main, account, tokens };
}

async function renderAccount(heading = "Account") {
  render(
    <HelmetProvider>
      <Account />
    </HelmetProvider>,
  );
  await screen.findByRole("heading", { name: heading, level: 1 });
}

const section = (name: string) => screen.getByRole("region", { name });
const switchIn = (region: string, row: string) =>
  within(section(region)).getByRole("switch", { name: row }) as HTMLButtonElement;

beforeEach(() => {
  vi.mocked(loadPage).mockClear();
  vi.mocked(reloadPage).mockClear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

describe("Account", () => {
  it("shows the account as the service holds it after the four reads", async () => {
    const { main } = signIn();
    await renderAccount();
    expect(screen.getByText("+4 *** *** 0123")).toBeInTheDocument();
    // No address known: the add form, and no e-mail notification row.
    expect(within(section("Email")).getByRole("button", { name: "Add email" })).toBeDisabled();
    expect(within(section("Notifications")).queryByRole("switch", { name: "Email" })).toBeNull();
    expect(switchIn("Notifications", "SMS")).toHaveAttribute("aria-checked", "false");
    const rows = within(section("Devices")).getAllByRole("listitem");
    expect(rows[0]).toHaveTextContent("Laptop (this device)");
    expect(within(rows[0]!).getByRole("button", { name: "Wipe & sign out" })).toBeInTheDocument();
    expect(rows[1]).toHaveTextContent("Unknown device");
    expect(rows[1]).toHaveTextContent("Last seen Feb 1, 2026");
    expect(await within(section("Invite")).findByRole("textbox", { name: "Your referral link" })).toHaveValue(
      "https://orva.example/r/user-1",
    );
    for (const path of ["/user/me", "/user/prefs", "/auth/devices", "/auth/passkey/list"]) {
      expect(main.calls("GET", path)).toHaveLength(1);
    }
  });

  it("hides only the Invite section when the referral read fails", async () => {
    const { main } = signIn();
    main.script("GET", "/referral", { status: 500, body: { error: "down" } });
    await renderAccount();
    await waitFor(() => expect(screen.queryByRole("region", { name: "Invite" })).toBeNull());
    expect(section("Devices")).toBeInTheDocument();
  });

  describe("changing the phone number", () => {
    async function toCodeStep(phone: string) {
      fireEvent.click(within(section("Phone number")).getByRole("button", { name: "Change" }));
      fireEvent.change(screen.getByPlaceholderText("+1 555 000 0000"), { target: { value: ` ${phone} ` } });
      fireEvent.click(screen.getByRole("button", { name: "Send code" }));
      await screen.findByText(`Code sent to ${phone}.`);
    }
    const confirmWith = (code: string) => {
      fireEvent.change(screen.getByPlaceholderText("000000"), { target: { value: code } });
      fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    };

    it("links the number with the code the service sent; a wrong code is named as such", async () => {
      const { main } = signIn();
      await renderAccount();
      await toCodeStep("+15550001234");
      expect(main.calls("POST", "/auth/phone/start")[0]!.json).toEqual({ phone: "+15550001234" });
      confirmWith("99x9");
      expect(screen.getByRole("button", { name: "Confirm" })).toBeDisabled(); // "999": fewer than 4 digits
      const sent = main.lastCodeFor("+15550001234")!;
      confirmWith(sent === "000000" ? "111111" : "000000");
      expect(await screen.findByRole("alert")).toHaveTextContent("Incorrect code. Try again.");
      confirmWith(sent);
      expect(await within(section("Phone number")).findByText("Phone number updated.")).toBeInTheDocument();
      expect(within(section("Phone number")).getByText("+1 *** *** 1234")).toBeInTheDocument();
      expect(main.users.get("user-1")!.phone).toBe("+15550001234");
    });

    it.each([
      [{ status: 429, body: { error: "Rate limit exceeded" } }, "Too many attempts. Wait a few minutes."],
      [{ status: 500 }, "Could not send code"],
      [
        { status: 400, body: { error: "Invalid phone number" } },
        "Invalid phone number. Include country code, e.g. +1 555 000 0000.",
      ],
      [
        { status: 403, body: { error: "Numbers of this carrier are not accepted" } },
        "Numbers of this carrier are not accepted",
      ],
    ])("a code request answered %j shows %j and stays on the number", async (answer, shown) => {
      const { main } = signIn();
      main.script("POST", "/auth/phone/start", answer);
      await renderAccount();
      fireEvent.click(within(section("Phone number")).getByRole("button", { name: "Change" }));
      fireEvent.change(screen.getByPlaceholderText("+1 555 000 0000"), { target: { value: "+15550001234" } });
      fireEvent.click(screen.getByRole("button", { name: "Send code" }));
      expect(await within(section("Phone number")).findByRole("alert")).toHaveTextContent(shown);
      expect(screen.getByRole("button", { name: "Send code" })).toBeEnabled();
    });
  });

  it("adds an e-mail address: the notification row for e-mail appears with it", async () => {
    const { main } = signIn();
    await renderAccount();
    fireEvent.change(within(section("Email")).getByRole("textbox"), { target: { value: "ada@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Add email" }));
    expect(await within(section("Email")).findByText("Email updated.")).toBeInTheDocument();
    expect(within(section("Email")).getByText("ada@example.com")).toBeInTheDocument();
    expect(switchIn("Notifications", "Email")).toHaveAttribute("aria-checked", "true");
    expect(main.users.get("user-1")!.email).toBe("ada@example.com");
  });

  describe("tells the truth when an action fails", () => {
    it.each([
      { answer: { status: 500, body: { error: "device service down" } }, stays: true, error: "device service down" },
      { answer: { status: 500, body: "" }, stays: true, error: "Could not remove this device. Try again." },
      { answer: { drop: true }, stays: true, error: "Could not remove this device. Try again." },
      { answer: { status: 404, body: { error: "not found" } }, stays: false, error: null },
    ])("device removal answered $answer keeps the row: $stays", async ({ answer, stays, error }) => {
      const { main } = signIn();
      main.script("DELETE", "/auth/devices/fp%2Fother", answer);
      await renderAccount();
      fireEvent.click(within(section("Devices")).getAllByRole("button", { name: "Remove" })[0]!);
      await waitFor(() => expect(main.calls("DELETE", "/auth/devices/fp%2Fother")).toHaveLength(1));
      await waitFor(() => expect(within(section("Devices")).queryByRole("button", { name: "Removing..." })).toBeNull());
      expect(within(section("Devices")).queryByText("Unknown device") !== null).toBe(stays);
      if (error) expect(within(section("Devices")).getByRole("alert")).toHaveTextContent(error);
      else expect(within(section("Devices")).queryByRole("alert")).toBeNull();
    });

    it("a device removal that succeeds drops the row on the service and on the page", async () => {
      const { main, account } = signIn();
      await renderAccount();
      fireEvent.click(within(section("Devices")).getByRole("button", { name: "Remove" }));
      await waitFor(() => expect(within(section("Devices")).queryByText("Unknown device")).toBeNull());
      expect(account.devices.map((d) => d.fingerprint)).toEqual([THIS_DEVICE]);
      expect(main.calls("DELETE", "/auth/devices/fp%2Fother")[0]!.headers.authorization).toMatch(/^Bearer /);
    });

    it("a notification switch whose save fails goes back and says so; a saved one stays and says Saved", async () => {
      const { main, account } = signIn();
      main.script("PATCH", "/user/prefs", { status: 500, body: "" });
      await renderAccount();
      fireEvent.click(switchIn("Notifications", "SMS"));
      await waitFor(() =>
        expect(within(section("Notifications")).getByRole("alert")).toHaveTextContent(
          "Your change could not be saved, so the setting is back as it was. Try again.",
        ),
      );
      expect(switchIn("Notifications", "SMS")).toHaveAttribute("aria-checked", "false");
      expect(account.prefs).toEqual({});

      fireEvent.click(switchIn("Notifications", "SMS"));
      await within(section("Notifications")).findByText("Saved");
      expect(switchIn("Notifications", "SMS")).toHaveAttribute("aria-checked", "true");
      expect(within(section("Notifications")).queryByRole("alert")).toBeNull();
      expect(account.prefs).toEqual({ sms_enabled: true, email_enabled: true });
    });

    it("Sync Now with the service unreachable says it failed and moves no time; reachable, it says Synced", async () => {
      const { main } = signIn();
      localStorage.setItem("orva_sync_conversations", "true");
      main.script("GET", "/sync/context", { drop: true });
      main.script("GET", "/sync/conversations", { drop: true });
      await renderAccount();
      const sync = () => within(section("Sync"));
      fireEvent.click(sync().getByRole("button", { name: "Sync Now" }));
      await sync().findByRole("button", { name: "Failed — try again" });
      expect(sync().queryByText(/Last synced/)).toBeNull();
      const store = await import("../../lib/storage/metadata.ts");
      expect(await store.getMetadata("last_sync_at")).toBe("");

      await waitFor(() => expect(sync().getByRole("button", { name: "Sync Now" })).toBeEnabled(), { timeout: 4000 });
      fireEvent.click(sync().getByRole("button", { name: "Sync Now" }));
      await sync().findByRole("button", { name: "Synced" });
      expect(sync().getByText(/^Last synced /)).toBeInTheDocument();
      expect(Date.parse(await store.getMetadata("last_sync_at"))).toBeGreaterThan(Date.now() - 10_000);
    });
  });

  describe("leaving the session", () => {
    // The memory was sealed under this user's key while signed in.
    async function sealWhileSignedIn(token: string) {
      const sealing = await import("../../lib/storage/sealed-text.ts");
      await sealing.deriveSealingKey(token);
      expect(await sealing.seal("secret")).toMatch(/^enc1:/);
    }

    // Nothing of the session is left (the sealing key neither), and a later request that meets 401 asks for no renewal.
    async function expectNoSessionLeft(main: ReturnType<typeof signIn>["main"]) {
      const sealing = await import("../../lib/storage/sealed-text.ts");
      expect(await sealing.seal("secret")).toBe("secret");
      for (const key of ["orva_token", "orva_refresh_token", "velmi_token"])
        expect(localStorage.getItem(key)).toBeNull();
      expect(document.cookie).not.toMatch(/orva_token=./);
      const before = main.requests.length;
      const response = await apiFetch("/api/user/me");
      expect(response.status).toBe(401);
      expect(main.requests.slice(before).map((r) => `${r.method} ${r.pathname}`)).toEqual(["GET /user/me"]);
      expect(localStorage.getItem("orva_token")).toBeNull();
    }

    it("Wipe & sign out removes this device on the service, then every token, and loads /signin", async () => {
      const { main, account, tokens } = signIn();
      await sealWhileSignedIn(tokens.access_token);
      await renderAccount();
      fireEvent.click(within(section("Devices")).getByRole("button", { name: "Wipe & sign out" }));
      expect(vi.mocked(loadPage)).toHaveBeenCalledWith("/signin");
      expect(localStorage.getItem("orva_device_fingerprint")).toBeNull();
      await waitFor(() => expect(account.devices.map((d) => d.fingerprint)).toEqual(["fp/other"]));
      await expectNoSessionLeft(main);
    });

    it("deletion asks first, then clears every token and loads /signin?deleted=1", async () => {
      const { main, tokens } = signIn();
      await sealWhileSignedIn(tokens.access_token);
      await renderAccount();
      fireEvent.click(screen.getByRole("button", { name: "Delete my account" }));
      expect(screen.getByText("Are you sure?")).toBeInTheDocument();
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      expect(main.calls("POST", "/user/delete")).toHaveLength(0);

      fireEvent.click(screen.getByRole("button", { name: "Delete my account" }));
      fireEvent.click(screen.getByRole("button", { name: "Yes, delete everything" }));
      await waitFor(() => expect(vi.mocked(loadPage)).toHaveBeenCalledWith("/signin?deleted=1"));
      expect(main.calls("POST", "/user/delete")).toHaveLength(1);
      await expectNoSessionLeft(main);
    });

    it("a failed deletion keeps the session and shows the service's words", async () => {
      const { main } = signIn();
      main.script("POST", "/user/delete", { status: 409, body: { error: "Cancel your subscription first" } });
      await renderAccount();
      fireEvent.click(screen.getByRole("button", { name: "Delete my account" }));
      fireEvent.click(screen.getByRole("button", { name: "Yes, delete everything" }));
      expect(await screen.findByRole("alert")).toHaveTextContent("Cancel your subscription first");
      expect(localStorage.getItem("orva_token")).not.toBeNull();
      expect(vi.mocked(loadPage)).not.toHaveBeenCalled();
    });
  });

  describe("settings", () => {
    it('"Share usage data" off stops the analytics posts; on again, they go out', async () => {
      const { main } = signIn();
      await renderAccount();
      expect(switchIn("Privacy", "Share usage data")).toHaveAttribute("aria-checked", "true");
      fireEvent.click(switchIn("Privacy", "Share usage data"));
      expect(localStorage.getItem("orva_analytics")).toBe("false");
      track("page_view");
      fireEvent.click(switchIn("Privacy", "Share usage data"));
      track("after");
      await waitFor(() => expect(main.calls("POST", "/events")).toHaveLength(1));
      expect(main.calls("POST", "/events")[0]!.json.name).toBe("after");
    });

    it("takes the browser's language without its region, and a choice is stored, applied and reloaded", async () => {
      signIn();
      vi.spyOn(navigator, "language", "get").mockReturnValue("pt-BR");
      // The page shows in the browser's language from the first render.
      await renderAccount(portuguese.heading);
      const menu = within(section(portuguese.language.heading)).getByRole("combobox") as HTMLSelectElement;
      expect(menu.selectedOptions[0]).toHaveTextContent("Português");
      fireEvent.change(menu, { target: { value: "ar" } });
      expect(localStorage.getItem("orva_locale")).toBe("ar");
      expect(document.documentElement).toHaveAttribute("dir", "rtl");
      expect(vi.mocked(reloadPage)).toHaveBeenCalledOnce();
      act(() => {
        document.documentElement.dir = "ltr";
        document.documentElement.lang = "en";
      });
    });

    it("appearance and sync switches start from what is stored and write what they show", async () => {
      signIn();
      await renderAccount();
      expect(switchIn("Appearance", "System theme")).toHaveAttribute("aria-checked", "false");
      fireEvent.click(switchIn("Appearance", "System theme"));
      expect(localStorage.getItem("orva_theme")).toBe("system");
      fireEvent.click(switchIn("Appearance", "Reduce motion"));
      expect(localStorage.getItem("orva_reduce_motion")).toBe("true");
      expect(document.documentElement).toHaveClass("reduce-motion");
      fireEvent.click(switchIn("Appearance", "Reduce motion"));
      expect(document.documentElement).not.toHaveClass("reduce-motion");

      // Memory on, conversations off when nothing is stored; both off disables Sync Now.
      expect(switchIn("Sync", "Memory graph & profile")).toHaveAttribute("aria-checked", "true");
      expect(switchIn("Sync", "Conversation history")).toHaveAttribute("aria-checked", "false");
      fireEvent.click(switchIn("Sync", "Memory graph & profile"));
      expect(localStorage.getItem("orva_sync_memory")).toBe("false");
      expect(within(section("Sync")).getByRole("button", { name: "Sync Now" })).toBeDisabled();
      expect(screen.queryByRole("region", { name: "Data Access" })).toBeNull();
    });
  });
});
