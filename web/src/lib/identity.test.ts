import { SUPPORTED_COUNTRIES, findSupportedCountry, flagEmoji } from "./countries.ts";
import { detectPlatform, cameraStrategy, filePickerStrategy, isDesktopApp, ttsStrategy } from "./platform.ts";
import { randomUuid } from "./random-uuid.ts";

type Identity = typeof import("./device-identity.ts");

let inShell = false;
vi.mock("./bridge.ts", () => ({ isDesktopShell: () => inShell }));

// Each test gets a fresh module, so the in-memory fingerprint cache starts empty.
async function freshIdentity(): Promise<Identity> {
  vi.resetModules();
  return import("./device-identity.ts");
}

afterEach(() => {
  inShell = false;
});

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("randomUuid", () => {
  it("makes version-4 UUIDs, also without the platform generator", () => {
    expect(randomUuid()).toMatch(UUID);
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(randomUuid()).toMatch(UUID);
    } finally {
      delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
  });
});

describe("device id", () => {
  it("prefers the computed fingerprint, then the stored one, then the kept web id", async () => {
    let identity = await freshIdentity();
    const made = identity.getDeviceId();
    expect(made).toMatch(/^web-/);
    expect(localStorage.getItem("orva_device_id")).toBe(made);
    expect(identity.getDeviceId()).toBe(made);

    localStorage.setItem("orva_device_fingerprint", "fp-stored");
    expect(identity.getDeviceId()).toBe("fp-stored");

    const computed = await identity.refreshDeviceFingerprint();
    localStorage.setItem("orva_device_fingerprint", "fp-changed-elsewhere");
    expect(identity.getDeviceId()).toBe(computed);

    identity = await freshIdentity();
    expect(identity.getDeviceId()).toBe("fp-changed-elsewhere");
  });

  it("fingerprints as fp- and 32 hex digits, the same for the same input", async () => {
    const identity = await freshIdentity();
    const first = await identity.refreshDeviceFingerprint();
    expect(first).toMatch(/^fp-[0-9a-f]{32}$/);
    expect(await identity.computeDeviceFingerprint()).toBe(first);
    expect(localStorage.getItem("orva_device_fingerprint")).toBe(first);
    expect(await identity.fingerprintOf("a|b")).not.toBe(await identity.fingerprintOf("a|c"));
  });

  it("falls back to 8 hex digits without a digest service", async () => {
    const identity = await freshIdentity();
    vi.spyOn(crypto.subtle, "digest").mockRejectedValue(new Error("insecure context"));
    const fp = await identity.fingerprintOf("Orva");
    expect(fp).toMatch(/^fp-[0-9a-f]{8}$/);
    expect(fp).toBe(identity.fallbackFingerprint("Orva"));
    // djb2-xor by hand for "ab": ((5381*33)^97)*33 ^ 98
    expect(identity.fallbackFingerprint("ab")).toBe(
      `fp-${((((5381 * 33) ^ 97) * 33) ^ 98).toString(16).padStart(8, "0")}`,
    );
  });

  it("starts the input with the platform word and ends it with the canvas signature", async () => {
    const identity = await freshIdentity();
    const fill = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ fillText: fill } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue(`data:image/png;base64,${"Q".repeat(60)}`);
    const parts = identity.fingerprintInput().split("|");
    expect(parts).toHaveLength(9);
    expect(parts[0]).toBe("web");
    expect(parts[8]).toBe("Q".repeat(40));
    expect(fill).toHaveBeenCalledWith("Orva 🔮", 2, 2);
    inShell = true;
    expect(identity.fingerprintInput().split("|")[0]).toBe("desktop");
  });
});

const UA = {
  linuxChrome: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36",
  linuxShell: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
  androidChrome:
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Mobile Safari/537.36",
  winEdge:
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36 Edg/131.0",
  macSafari:
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
  iphoneSafari:
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1",
  linuxFirefox: "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
  chromium:
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chromium/120.0 Chrome/120.0 Safari/537.36",
  bot: "curl/8.0",
};

describe("getDeviceName", () => {
  it.each([
    [UA.linuxChrome, false, "Chrome on Linux"],
    [UA.androidChrome, false, "Chrome on Android"],
    [UA.winEdge, false, "Edge on Windows"],
    [UA.macSafari, false, "Safari on macOS"],
    [UA.iphoneSafari, false, "Safari on iPhone"],
    [UA.linuxFirefox, false, "Firefox on Linux"],
    [UA.chromium, false, "Browser on Linux"],
    [UA.bot, false, "Browser on Unknown"],
    [UA.linuxShell, true, "Orva on Linux"],
  ])("%s (shell %s) is %s", async (ua, shell, name) => {
    const identity = await freshIdentity();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    inShell = shell;
    expect(identity.getDeviceName()).toBe(name);
  });
});

describe("platform", () => {
  function fakeWindow(ua: string, extra: Record<string, unknown> = {}, touchPoints = 0): Window {
    return { navigator: { userAgent: ua, maxTouchPoints: touchPoints }, ...extra } as unknown as Window;
  }
  const recorder = (...supported: string[]) =>
    Object.assign(function MediaRecorder() {}, { isTypeSupported: (m: string) => supported.includes(m) });

  it("sees an iPad behind a desktop Macintosh user agent, while the predicates do not", () => {
    const info = detectPlatform(fakeWindow(UA.macSafari, {}, 5));
    expect(info).toMatchObject({ isIOS: true, isSafari: true, isAndroid: false });
    expect(cameraStrategy({ userAgent: UA.macSafari, hasDesktopShell: false })).toBe("media-devices");
  });

  it.each([
    [
      "Firefox with ogg/opus",
      UA.linuxFirefox,
      recorder("audio/ogg;codecs=opus", "audio/webm"),
      "audio/ogg;codecs=opus",
    ],
    ["a recorder supporting none", UA.linuxFirefox, recorder(), "audio/webm"],
    ["Safari", UA.macSafari, recorder("audio/mp4", "audio/webm"), "audio/mp4"],
    ["Chrome", UA.linuxChrome, recorder("audio/webm", "audio/webm;codecs=opus"), "audio/webm;codecs=opus"],
    ["no recorder at all", UA.linuxChrome, undefined, "audio/webm"],
  ])("records %s as %s", (_, ua, MediaRecorder, mime) => {
    const info = detectPlatform(fakeWindow(ua, { MediaRecorder, AudioContext: function AudioContext() {} }));
    expect(info.bestRecordingMime).toBe(mime);
    expect(info.supportsMediaRecorder).toBe(MediaRecorder !== undefined);
    expect(info.supportsWebAudio).toBe(true);
  });

  it.each([
    ["shell on Linux", UA.linuxShell, true, ["web", true, "media-devices", "native-dialog"]],
    ["shell on macOS", UA.macSafari, true, ["native", true, "media-devices", "native-dialog"]],
    ["shell on iPhone", UA.iphoneSafari, true, ["web", false, "file-input", "file-input"]],
    ["shell on Android", UA.androidChrome, true, ["web", false, "file-input", "file-input"]],
    ["desktop browser", UA.winEdge, false, ["web", false, "media-devices", "file-input"]],
    ["mobile browser", UA.androidChrome, false, ["web", false, "file-input", "file-input"]],
  ])("%s", (_, userAgent, hasDesktopShell, expected) => {
    const input = { userAgent, hasDesktopShell };
    expect([ttsStrategy(input), isDesktopApp(input), cameraStrategy(input), filePickerStrategy(input)]).toEqual(
      expected,
    );
  });
});

describe("countries", () => {
  it("makes flags from two-letter codes only", () => {
    expect(flagEmoji("jm")).toBe("\u{1F1EF}\u{1F1F2}");
    expect(flagEmoji("USA")).toBe("");
    expect(flagEmoji("j1")).toBe("");
  });

  it.each([
    ["  tt ", { slug: "tt", name: "Trinidad & Tobago", flag: "\u{1F1F9}\u{1F1F9}" }],
    ["JAM", { slug: "jm", name: "Jamaica", flag: "\u{1F1EF}\u{1F1F2}" }],
    ["jamaica", { slug: "jm", name: "Jamaica", flag: "\u{1F1EF}\u{1F1F2}" }],
    ["FR", null],
    ["", null],
    [undefined, null],
  ])("findSupportedCountry(%j)", (value, expected) => {
    expect(findSupportedCountry(value)).toEqual(expected);
  });

  it("lists the nine dashboard countries in order", () => {
    expect(SUPPORTED_COUNTRIES.map((c) => c.slug)).toEqual(["us", "jm", "tt", "bb", "gy", "ag", "gd", "lc", "vc"]);
  });
});
