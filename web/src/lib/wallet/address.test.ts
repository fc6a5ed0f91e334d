import { addressInText, checksumAddress, recipientAddress } from "./address.ts";

const VALID = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

describe("recipient addresses", () => {
  it.each([
    [VALID, VALID],
    ["0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"],
    [VALID.replace("aA", "AA"), null], // one letter's case flipped
    [VALID.toLowerCase(), VALID.toLowerCase()],
    ["0x" + VALID.slice(2).toUpperCase(), "0x" + VALID.slice(2).toUpperCase()],
    [`  ${VALID} `, VALID],
    [VALID.slice(0, 41), null],
    [VALID + "0", null],
    ["5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", null],
    ["0xZZAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", null],
  ])("%s gives %s", (text, expected) => {
    expect(recipientAddress(text)).toBe(expected);
  });

  it("writes the checksum case of a lower-case address", () => {
    expect(checksumAddress("0xdbf03b407c01e7cd3cbea99509d93f8dddc8c6fb")).toBe(
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
    );
  });

  it("finds the address inside a payment link, or nothing", () => {
    expect(addressInText(`ethereum:${VALID}@8453/transfer?value=1`)).toBe(VALID);
    expect(addressInText("orva:user:abc")).toBeNull();
  });
});
