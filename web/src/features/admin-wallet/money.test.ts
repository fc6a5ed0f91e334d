import { bankForAccount, cardBrand, currencySymbol, formatCardNumber, toMicroUsdc } from "./money.ts";

describe("console money", () => {
  it.each([
    [27, 2.7, 10_000_000],
    [27, 1, 27_000_000],
    [0.01, 2.7, 3704],
    [12.5, 1, 12_500_000],
  ])("%d local at rate %d is %d millionths", (amount, rate, micro) => {
    expect(toMicroUsdc(amount, rate)).toBe(micro);
  });

  it.each([
    ["2000 1234", "USD", "JPMorgan Chase", "021000021"],
    ["9876", "USD", "Bank of America", "026009593"],
    ["05-123", "XCD", "CIBC Caribbean", "0213-0005"],
    ["0412", "EUR", "ACB Caribbean", "0213-0004"],
    ["99", undefined, "Caribbean Union Bank", "0213-0001"],
  ])("account %s in %s is at %s", (account, currency, name, routing) => {
    expect(bankForAccount(account, currency)).toMatchObject({ name, routing });
  });

  it.each([
    ["4111 1111 1111 1111", "Visa", "4111 1111 1111 1111"],
    ["2221000000000009", "Mastercard", "2221 0000 0000 0009"],
    ["5500-0000-0000-0004", "Mastercard", "5500 0000 0000 0004"],
    ["378282246310005", "Amex", "3782 8224 6310 005"],
    ["6011111111111117", "Discover", "6011 1111 1111 1117"],
    ["1234", null, "1234"],
    ["56", null, "56"],
    ["41111111111111111112222", "Visa", "4111 1111 1111 1111 111"],
    ["", null, ""],
  ])("card %s is %s and shows as %s", (number, brand, shown) => {
    expect(cardBrand(number)).toBe(brand);
    expect(formatCardNumber(number)).toBe(shown);
  });

  it.each([
    ["EUR", "€"],
    ["NGN", "₦"],
    ["XCD", "$"],
    ["USD", "$"],
    [undefined, "$"],
  ])("%s is written %s", (currency, symbol) => {
    expect(currencySymbol(currency)).toBe(symbol);
  });
});
