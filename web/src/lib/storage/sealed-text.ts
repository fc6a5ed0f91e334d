// Sealing of the texts kept in the local memory store: one AES-GCM key held in
// memory (never exported), derived with PBKDF2 from the user's sealing secret
// and a per-device salt kept in web storage. Stored values are either plain
// text or "enc1:" + base64(iv) + "." + base64(ciphertext and tag).
import { jwtClaims } from "../jwt.ts";

const PREFIX = "enc1:";
const SALT_KEY = "orva_enc_salt";
const DEVICE_SECRET_KEY = "orva_enc_device_secret";
const DEVICE_SECRET_BYTES = 32;
const SALT_BYTES = 16;
const IV_BYTES = 12;
const PBKDF2_ITERATIONS = 200_000;

let sealingKey: CryptoKey | null = null;
// Bumped by every derivation and every clear, so a derivation that finishes
// after a newer one started (or after a sign-out) cannot install its key.
let keyGeneration = 0;

function subtleCrypto(): SubtleCrypto | null {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  return c && c.subtle ? c.subtle : null;
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// Only canonical padded base64 is accepted: a lenient decoder would ignore a
// change in the unused bits of the last character and let an altered value
// through.
function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  if (toBase64(bytes) !== text) throw new Error("not canonical base64");
  return bytes;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { fatal: true });

// A value that cannot be kept would give a different key at every start and
// turn everything sealed today into empty text tomorrow, so refuse instead.
function storedOrNew(key: string, bytes: number): string {
  const stored = localStorage.getItem(key);
  if (stored !== null) return stored;
  const fresh = new Uint8Array(bytes);
  crypto.getRandomValues(fresh);
  const text = toBase64(fresh);
  localStorage.setItem(key, text);
  if (localStorage.getItem(key) !== text) throw new Error(`${key} could not be stored`);
  return text;
}

/** The device's sealing salt, created and stored on first use. */
export function getSealingSalt(): Uint8Array<ArrayBuffer> {
  return fromBase64(storedOrNew(SALT_KEY, SALT_BYTES));
}

function looksLikeJwt(text: string): boolean {
  return /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*$/.test(text);
}

/**
 * The text the key is derived from. An access token changes at every refresh,
 * so a token is reduced to the id of the user it names (its "sub" claim, or
 * "user_id"/"uid" where a service uses those): the same for that user on this
 * device across refreshes, restarts and later sign-ins. Any other text is taken
 * as the secret itself. Null when a token names no user.
 */
export function sealingSecretFrom(tokenOrSecret: string): string | null {
  if (!looksLikeJwt(tokenOrSecret)) return tokenOrSecret;
  const claims = jwtClaims(tokenOrSecret);
  if (claims === null) return null;
  for (const claim of ["sub", "user_id", "uid"]) {
    const value = claims[claim];
    if ((typeof value === "string" && value !== "") || (typeof value === "number" && Number.isFinite(value))) {
      return `orva-user:${String(value)}`;
    }
  }
  return null;
}

/**
 * Derives the sealing key from the user's secret (or from the access token,
 * which stands for its user; see `sealingSecretFrom`). A token that names no
 * user seals under a random secret of this device, kept beside the salt, so
 * texts are never stored in the clear for want of a user id. Without Web
 * Crypto it does nothing. A failure rejects and keeps the previous key.
 */
export async function deriveSealingKey(secret: string): Promise<void> {
  const subtle = subtleCrypto();
  if (subtle === null) return;
  const generation = ++keyGeneration;
  const material = sealingSecretFrom(secret) ?? `orva-device:${storedOrNew(DEVICE_SECRET_KEY, DEVICE_SECRET_BYTES)}`;
  const salt = getSealingSalt();
  const base = await subtle.importKey("raw", encoder.encode(material), "PBKDF2", false, ["deriveKey"]);
  const key = await subtle.deriveKey(
    { name: "PBKDF2", hash: "SHA-256", iterations: PBKDF2_ITERATIONS, salt },
    base,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
  if (generation === keyGeneration) sealingKey = key;
}

/** Forgets the key at once; a derivation still under way will not bring it back. */
export function clearSealingKey(): void {
  keyGeneration++;
  sealingKey = null;
}

/** Seals a text under the current key; without a key the text is returned as it is. */
export async function seal(text: string): Promise<string> {
  const key = sealingKey;
  const subtle = subtleCrypto();
  if (key === null || subtle === null) return text;
  const iv = new Uint8Array(IV_BYTES);
  crypto.getRandomValues(iv);
  const out = await subtle.encrypt({ name: "AES-GCM", iv }, key, encoder.encode(text));
  return `${PREFIX}${toBase64(iv)}.${toBase64(new Uint8Array(out))}`;
}

/** Reads a stored value back: plain text passes through, anything unreadable is the empty text. */
export async function unseal(value: string): Promise<string> {
  if (!value.startsWith(PREFIX)) return value;
  const key = sealingKey;
  const subtle = subtleCrypto();
  if (key === null || subtle === null) return "";
  const rest = value.slice(PREFIX.length);
  const dot = rest.indexOf(".");
  if (dot < 0) return "";
  try {
    const iv = fromBase64(rest.slice(0, dot));
    const data = fromBase64(rest.slice(dot + 1));
    const plain = await subtle.decrypt({ name: "AES-GCM", iv }, key, data);
    return decoder.decode(plain);
  } catch {
    return "";
  }
}
