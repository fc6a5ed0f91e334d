import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { DataAccessSection, toPermissionGranted } from "./data-access-section.tsx";

const metadata = vi.hoisted(() => new Map<string, string>());
const native = vi.hoisted(() => ({ answer: vi.fn<(cmd: string, args?: unknown) => Promise<unknown>>() }));

const store = {
  getMetadata: async (key: string) => metadata.get(key) ?? "",
  setMetadata: async (key: string, value: string) => void metadata.set(key, value),
  getDataAccess: async () => {
    const on = (source: string) => metadata.get(`data_access_${source}`) !== "false";
    return {
      calendar: on("calendar"),
      reminders: on("reminders"),
      email: on("email"),
      clipboard: on("clipboard"),
      screen: on("screen"),
    };
  },
  setDataAccess: async (source: string, on: boolean) =>
    void metadata.set(`data_access_${source}`, on ? "true" : "false"),
};
const loadStore = async () => store;
vi.mock("../../lib/bridge.ts", () => ({
  isDesktopShell: () => true,
  invokeNative: (cmd: string, args?: unknown) => native.answer(cmd, args),
}));

const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
const IPHONE =
  "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148";

const rows = () =>
  screen
    .getAllByRole("switch")
    .map((s) => [
      s.getAttribute("aria-labelledby") && document.getElementById(s.getAttribute("aria-labelledby")!)!.textContent,
      s.getAttribute("aria-checked"),
    ]);

beforeEach(() => {
  metadata.clear();
  native.answer.mockReset();
});

describe("Data Access", () => {
  it("on a Linux desktop: the five sources as stored, and a switch writes its source", async () => {
    metadata.set("data_access_screen", "false");
    render(<DataAccessSection userAgent={LINUX} loadMetadata={loadStore} />);
    await waitFor(() => expect(rows()).toContainEqual(["Screen context", "false"]));
    expect(rows()).toEqual([
      ["Calendar", "true"],
      ["Reminders", "true"],
      ["Mail", "true"],
      ["Clipboard", "true"],
      ["Screen context", "false"],
    ]);
    fireEvent.click(screen.getByRole("switch", { name: "Mail" }));
    await waitFor(() => expect(metadata.get("data_access_email")).toBe("false"));
    expect(screen.getByRole("switch", { name: "Mail" })).toHaveAttribute("aria-checked", "false");
  });

  it.each([
    { answer: { granted: true }, on: "true", stored: "1", error: null },
    { answer: false, on: "false", stored: "0", error: "Apple Health isn't available on this device." },
    { answer: "weird", on: "false", stored: "0", error: "Apple Health isn't available on this device." },
  ])(
    "on an iPhone, a health answer $answer leaves the switch $on and stores $stored",
    async ({ answer, on, stored, error }) => {
      native.answer.mockResolvedValue(answer);
      render(<DataAccessSection userAgent={IPHONE} loadMetadata={loadStore} />);
      expect(rows().map(([name]) => name)).toEqual(["Apple Health", "Contacts", "Clipboard"]);
      fireEvent.click(screen.getByRole("switch", { name: "Apple Health" }));
      await waitFor(() => expect(metadata.get("health_enabled")).toBe(stored));
      expect(native.answer).toHaveBeenCalledWith("plugin:healthkit|request_health_authorization", {
        types: ["steps", "heart_rate", "weight", "active_energy", "sleep"],
      });
      expect(screen.getByRole("switch", { name: "Apple Health" })).toHaveAttribute("aria-checked", on);
      if (error) expect(screen.getByRole("alert")).toHaveTextContent(error);
      else expect(screen.queryByRole("alert")).toBeNull();
    },
  );

  it("a refused contacts permission leaves the switch off", async () => {
    native.answer.mockRejectedValue("denied");
    render(<DataAccessSection userAgent={IPHONE} loadMetadata={loadStore} />);
    fireEvent.click(screen.getByRole("switch", { name: "Contacts" }));
    await waitFor(() => expect(metadata.get("contacts_enabled")).toBe("0"));
    expect(screen.getByRole("switch", { name: "Contacts" })).toHaveAttribute("aria-checked", "false");
  });
});

describe("toPermissionGranted", () => {
  it.each([
    [true, true],
    [false, false],
    [{ granted: true }, true],
    [{ granted: 0 }, false],
    [{}, false],
    [null, false],
    ["yes", false],
  ])("%j gives %j", (answer, granted) => {
    expect(toPermissionGranted(answer)).toBe(granted);
  });
});
