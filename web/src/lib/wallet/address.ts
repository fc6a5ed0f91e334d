// On-chain recipient addresses: "0x" and 40 hexadecimal digits. A send cannot be undone,
// so an address in mixed case must carry a matching checksum (the case of its letters).
import { keccak_256 } from "@noble/hashes/sha3.js";

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;

/** The address with its checksum case applied. */
export function checksumAddress(address: string): string {
  const hex = address.slice(2).toLowerCase();
  const hash = keccak_256(new TextEncoder().encode(hex));
  let out = "0x";
  for (let i = 0; i < 40; i++) {
    const nibble = (hash[i >> 1]! >> (i % 2 === 0 ? 4 : 0)) & 0xf;
    out += nibble >= 8 ? hex[i]!.toUpperCase() : hex[i];
  }
  return out;
}

/**
 * The recipient as it is to be sent, or null: all-lower or all-upper addresses are taken as they
 * are, a mixed-case one only when its checksum matches.
 */
export function recipientAddress(text: string): string | null {
  const address = text.trim();
  if (!ADDRESS.test(address)) return null;
  const digits = address.slice(2);
  if (digits === digits.toLowerCase() || digits === digits.toUpperCase()) return address;
  return checksumAddress(address) === address ? address : null;
}

/** The first address in a scanned text (a payment link carries one between a scheme and a chain). */
export function addressInText(text: string): string | null {
  return /0x[0-9a-fA-F]{40}/.exec(text)?.[0] ?? null;
}
