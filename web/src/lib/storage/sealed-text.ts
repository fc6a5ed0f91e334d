// Sealing of the texts kept in the local memory store: one AES-GCM key held in
// memory (never exported), derived with PBKDF2 from the user's sealing secret
// and a per-device salt kept in web storage. Stored values are either plain
// text or "enc1:" + base64(iv) + "." + base64(ciphertext and tag).

const PREFIX = "enc1:";
const SALT_KEY = "orva_enc_salt";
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

/** The device's sealing salt, created and stored on first use. */
export function getSealingSalt(): Uint8Array<ArrayBuffer> {
  const stored = localStorage.getItem(SALT_KEY);
  if (stored !== null) return fromBase64(stored);
  const salt = new Uint8Array(SALT_BYTES);
  crypto.getRandomValues(salt);
  // A salt that cannot be kept would give a different key at every start and
  // turn everything sealed today into empty text tomorrow, so refuse instead.
  localStorage.setItem(SALT_KEY, toBase64(salt));
  if (localStorage.getItem(SALT_KEY) === null) throw new Error("sealing salt could not be stored");
  return salt;
}

function base64UrlJson(part: string): unknown {
  const b64 = part.replace(/-/g, "+").replace(/_/g, "/");
  const padded = b64 + "===".slice((b64.length + 3) % 4);
  const binary = atob(padded);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return JSON.parse(new TextDecoder().decode(bytes));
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
  let claims: unknown;
  try {
    claims = base64UrlJson(tokenOrSecret.split(".")[1]);
  } catch {
    return null;
  }
  if (claims === null || typeof claims !== "object") return null;
  const record = claims as Record<string, unknown>;
  for (const claim of ["sub", "user_id", "uid"]) {
    const value = record[claim];
    if ((typeof value === "string" && value !== "") || (typeof value === "number" && Number.isFinite(value))) {
      return `orva-user:${String(value)}`;
    }
  }
  return null;
}

/**
 * Derives the sealing key from the user's secret (or from the access token,
 * which stands for its user; see `sealingSecretFrom`). Without Web Crypto it
 * does nothing. A failure rejects and keeps the previous key.
 */
export async function deriveSealingKey(secret: string): Promise<void> {
  const subtle = subtleCrypto();
  if (subtle === null) return;
  const generation = ++keyGeneration;
  const material = sealingSecretFrom(secret);
  // Sealing under a key that the next refresh would not give back loses data;
  // staying without a key keeps new texts plain and readable instead.
  if (material === null) throw new Error("the access token names no user to seal for");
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
