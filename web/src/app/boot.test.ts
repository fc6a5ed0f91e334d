import { installFakeShell, type FakeShell } from "../../test-support/fake-shell.ts";
import { checkForUpdates, handleDeepLinks } from "./boot.ts";

let shell: FakeShell | undefined;
afterEach(() => {
  shell?.remove();
  sessionStorage.clear();
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("handleDeepLinks", () => {
  it.each([
    ["the sign-in link", ["orva://auth/callback?token=abc"], ["/auth/callback?token=abc"]],
    [
      "a token holding & and = arrives encoded",
      ["orva://auth/callback?token=a%26b%3Dc"],
      ["/auth/callback?token=a%26b%3Dc"],
    ],
    ["no token", ["orva://auth/callback"], []],
    ["an empty token", ["orva://auth/callback?token="], []],
    ["a link that does not parse", ["auth/callback?token=t"], []],
    ["the words inside another link", ["https://x/?u=orva://auth/callback?token=t"], []],
    ["another host or path", ["orva://evil/auth/callback?token=t", "orva://auth/callback/x?token=t"], []],
    ["another scheme", ["https://auth/callback?token=t"], []],
    ["not a text", [42, null, ""], []],
    [
      "a connection's return keeps only its code, state and error",
      [
        "orva://connect/notion?code=c%26d&state=s1&token=t&next=https://x",
        "orva://connect/spotify?error=access_denied",
      ],
      ["/connect/notion?code=c%26d&state=s1", "/connect/spotify?error=access_denied"],
    ],
    [
      "a return for no plain provider name",
      ["orva://connect/no%20tion?code=c", "orva://connect/notion/x?code=c", "orva://connect?code=c"],
      [],
    ],
    [
      "two links, in order",
      ["orva://auth/callback?token=one", "orva://auth/callback?token=two"],
      ["/auth/callback?token=one", "/auth/callback?token=two"],
    ],
  ])("start links: %s", async (_, links, expected) => {
    shell = installFakeShell((cmd) => (cmd === "plugin:deep-link|get_current" ? links : null));
    const navigate = vi.fn();
    await handleDeepLinks(navigate);
    expect(navigate.mock.calls.map(([to]) => to)).toEqual(expected);
  });

  it("follows links that arrive later, each event's in order, and survives a failing first ask", async () => {
    shell = installFakeShell((cmd) => {
      if (cmd === "plugin:deep-link|get_current") throw "no links";
      return null;
    });
    const navigate = vi.fn();
    await handleDeepLinks(navigate);
    shell.emit("deep-link://new-url", [
      "orva://auth/callback?token=x y",
      "https://example.com",
      "orva://auth/callback?token=z",
    ]);
    expect(navigate.mock.calls.map(([to]) => to)).toEqual(["/auth/callback?token=x%20y", "/auth/callback?token=z"]);
  });

  it("follows a start link once per window: a later page load (after a sign-out) does not follow it again", async () => {
    const start = "orva://auth/callback?token=once";
    shell = installFakeShell((cmd) => (cmd === "plugin:deep-link|get_current" ? [start] : null));
    const first = vi.fn();
    await handleDeepLinks(first);
    shell.emit("deep-link://new-url", ["orva://auth/callback?token=later"]);
    expect(first.mock.calls.map(([to]) => to)).toEqual(["/auth/callback?token=once", "/auth/callback?token=later"]);
    shell.remove();
    // The shell now answers the latest link it was handed; the reloaded page follows neither.
    shell = installFakeShell((cmd) =>
      cmd === "plugin:deep-link|get_current" ? [start, "orva://auth/callback?token=later"] : null,
    );
    const reloaded = vi.fn();
    await handleDeepLinks(reloaded);
    expect(reloaded).not.toHaveBeenCalled();
    // The same link handed over again by a new start is the user's new request: followed.
    shell.emit("deep-link://new-url", [start]);
    expect(reloaded.mock.calls.map(([to]) => to)).toEqual(["/auth/callback?token=once"]);
  });

  it("ends quietly outside the shell", async () => {
    const navigate = vi.fn();
    await expect(handleDeepLinks(navigate)).resolves.toBeUndefined();
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe("checkForUpdates", () => {
  const record = { rid: 9, currentVersion: "1.2.3", version: "1.3.0", date: "", body: "", rawJson: {} };

  function withFeed(install: () => unknown, check: () => unknown = () => record) {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    shell = installFakeShell((cmd) => {
      if (cmd === "plugin:updater|check") return check();
      if (cmd === "plugin:updater|download_and_install") return install();
      return null;
    });
    return info;
  }

  it("logs nothing when there is no newer version", async () => {
    const info = withFeed(
      () => null,
      () => null,
    );
    await checkForUpdates();
    expect(info).not.toHaveBeenCalled();
    expect(shell!.calls.map(([cmd]) => cmd)).toEqual(["plugin:updater|check"]);
  });

  it("downloads with the record's rid and logs the second line only once installed", async () => {
    let finish!: () => void;
    const info = withFeed(() => new Promise<void>((r) => (finish = r)));
    const done = checkForUpdates();
    await settle();
    expect(info.mock.calls).toEqual([["[updater] 1.3.0 available — downloading"]]);
    const [, args] = shell!.calls.find(([cmd]) => cmd === "plugin:updater|download_and_install")!;
    expect(args.rid).toBe(9);
    expect(JSON.parse(JSON.stringify(args.onEvent))).toMatch(/^__CHANNEL__:\d+$/);
    finish();
    await done;
    expect(info.mock.calls.at(-1)).toEqual(["[updater] installed — applies on next launch"]);
  });

  it.each<[string, () => unknown, () => unknown, string[]]>([
    [
      "a failed install logs only the first line",
      () => record,
      () => Promise.reject("signature verification failed"),
      ["[updater] 1.3.0 available — downloading"],
    ],
    ["a failed check logs nothing", () => Promise.reject("network"), () => null, []],
  ])("%s and never throws", async (_, check, install, lines) => {
    const info = withFeed(install, check);
    await expect(checkForUpdates()).resolves.toBeUndefined();
    expect(info.mock.calls.map(([line]) => line)).toEqual(lines);
  });
});
