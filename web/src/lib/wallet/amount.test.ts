import { parseAmount, positiveAmount } from "./amount.ts";

describe("typed amounts", () => {
  it.each([
    // text, English, German
    ["12,5", 12.5, 12.5],
    ["12.5", 12.5, 12.5],
    ["1,234.5", null, null],
    ["1.234,5", null, null],
    ["1,234", null, 1.234],
    ["1.234", 1.234, null],
    ["1.2.3", null, null],
    ["12abc", null, null],
    ["12,5 USDC", null, null],
    ["-3", null, null],
    ["1e3", null, null],
    ["", null, null],
    [" 7 ", 7, 7],
    ["0", 0, 0],
    [".5", 0.5, 0.5],
    ["3.5", 3.5, 3.5],
  ])("%j reads as %j in English and %j in German", (text, en, de) => {
    expect(parseAmount(text, "en-US")).toBe(en);
    expect(parseAmount(text, "de-DE")).toBe(de);
  });

  it("refuses nothing above zero", () => {
    expect(positiveAmount("0", "en")).toBeNull();
    expect(positiveAmount("0,00", "en")).toBeNull();
    expect(positiveAmount("0.01", "en")).toBe(0.01);
  });
});
