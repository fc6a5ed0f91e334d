import { act, render, screen } from "@testing-library/react";
import { installFakeShell } from "../../test-support/fake-shell.ts";
import { isIOSShell, useLocalStorageValue } from "./account-hooks.ts";

describe("isIOSShell", () => {
  const IPHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15";
  const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
  const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

  it.each([
    [IPHONE, 0, true, true],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", 0, true, true],
    [MAC, 5, true, true],
    [MAC, 0, true, false],
    [LINUX, 0, true, false],
    [IPHONE, 5, false, false],
  ])("%s with %i touch points, shell %s: %s", (ua, touch, shell, expected) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    Object.defineProperty(navigator, "maxTouchPoints", { value: touch, configurable: true });
    const fake = shell ? installFakeShell() : null;
    try {
      expect(isIOSShell()).toBe(expected);
    } finally {
      fake?.remove();
      vi.restoreAllMocks();
      delete (navigator as { maxTouchPoints?: number }).maxTouchPoints;
    }
  });
});

describe("useLocalStorageValue", () => {
  function Shown() {
    return <p>{useLocalStorageValue("orva_referral_code") ?? "none"}</p>;
  }

  it("follows the value on each storage event", () => {
    localStorage.removeItem("orva_referral_code");
    render(<Shown />);
    expect(screen.getByText("none")).toBeInTheDocument();
    act(() => {
      localStorage.setItem("orva_referral_code", "abc");
      window.dispatchEvent(new Event("storage"));
    });
    expect(screen.getByText("abc")).toBeInTheDocument();
    localStorage.removeItem("orva_referral_code");
  });
});
