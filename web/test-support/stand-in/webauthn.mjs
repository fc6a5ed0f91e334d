// What the stand-in checks of a WebAuthn registration: the client data names
// the challenge it issued, the ceremony and the page's origin; the attestation
// object's authenticator data names the relying party and the credential sent.
import { createHash } from "node:crypto";

/** A small CBOR reader (RFC 8949): what attestation objects and COSE keys use. */
export function decodeCbor(bytes, start = 0) {
  let at = start;
  const byte = () => bytes[at++];
  const length = (info) => {
    if (info < 24) return info;
    const size = { 24: 1, 25: 2, 26: 4, 27: 8 }[info];
    if (!size) throw new Error(`unsupported CBOR length ${info}`);
    let n = 0;
    for (let i = 0; i < size; i++) n = n * 256 + byte();
    return n;
  };
  const item = () => {
    const head = byte();
    const major = head >> 5;
    const info = head & 31;
    if (major === 7) {
      if (info === 20) return false;
      if (info === 21) return true;
      if (info === 22) return null;
      throw new Error(`unsupported CBOR simple value ${info}`);
    }
    const n = length(info);
    switch (major) {
      case 0:
        return n;
      case 1:
        return -1 - n;
      case 2: {
        const out = bytes.subarray(at, at + n);
        at += n;
        return Buffer.from(out);
      }
      case 3: {
        const out = bytes.subarray(at, at + n).toString("utf8");
        at += n;
        return out;
      }
      case 4:
        return Array.from({ length: n }, item);
      case 5: {
        const map = new Map();
        for (let i = 0; i < n; i++) map.set(item(), item());
        return map;
      }
      default:
        throw new Error(`unsupported CBOR major type ${major}`);
    }
  };
  const value = item();
  return { value, end: at };
}

const sha256 = (data) => createHash("sha256").update(data).digest();

/**
 * Checks a registration against the challenge issued for it; the stored
 * credential ({credential_id, public_key}) or {error}.
 */
export function verifyRegistration(attestation, { challenge, rpId, origins }) {
  const response = attestation?.response;
  if (typeof attestation?.rawId !== "string" || typeof response?.clientDataJSON !== "string") {
    return { error: "attestation incomplete" };
  }
  let client;
  try {
    client = JSON.parse(Buffer.from(response.clientDataJSON, "base64url").toString("utf8"));
  } catch {
    return { error: "clientDataJSON is not JSON" };
  }
  if (client.type !== "webauthn.create") return { error: `wrong ceremony ${client.type}` };
  if (client.challenge !== challenge) return { error: "challenge mismatch" };
  let origin;
  try {
    origin = new URL(client.origin);
  } catch {
    return { error: `origin ${client.origin}` };
  }
  const originOk = origins
    ? origins.includes(client.origin)
    : origin.hostname === rpId && /^https?:$/.test(origin.protocol);
  if (!originOk) return { error: `origin ${client.origin}` };
  let authData;
  try {
    const object = decodeCbor(Buffer.from(response.attestationObject, "base64url")).value;
    authData = object.get("authData");
  } catch (e) {
    return { error: `attestationObject unreadable: ${e.message}` };
  }
  if (!Buffer.isBuffer(authData) || authData.length < 55) return { error: "authenticator data too short" };
  if (!authData.subarray(0, 32).equals(sha256(rpId))) return { error: "relying party mismatch" };
  if ((authData[32] & 0x40) === 0) return { error: "no attested credential" };
  const idLength = authData.readUInt16BE(53);
  const credentialId = authData.subarray(55, 55 + idLength);
  if (credentialId.toString("base64url") !== attestation.rawId) return { error: "credential id mismatch" };
  const key = authData.subarray(55 + idLength);
  const { end } = decodeCbor(key);
  return { credential_id: attestation.rawId, public_key: Buffer.from(key.subarray(0, end)) };
}

/** A COSE public key (EC2 P-256 or RSA) as a JWK. */
export function coseToJwk(bytes) {
  const key = decodeCbor(bytes).value;
  const b64 = (v) => Buffer.from(v).toString("base64url");
  if (key.get(1) === 2 && key.get(-1) === 1)
    return { kty: "EC", crv: "P-256", x: b64(key.get(-2)), y: b64(key.get(-3)) };
  if (key.get(1) === 3) return { kty: "RSA", n: b64(key.get(-1)), e: b64(key.get(-2)) };
  throw new Error(`unsupported COSE key type ${key.get(1)}`);
}
