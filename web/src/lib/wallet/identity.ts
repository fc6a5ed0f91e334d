// What the identity tab reads from codes and from the service's answers.

export const USER_QR_PREFIX = "orva:user:";
export const CREDENTIAL_QR_PREFIX = "orva:vc:";

export interface IdentityCredential {
  id: string;
  vc_id: string;
  vc_type?: string;
}

export interface WalletConnection {
  id: string;
  name: string;
  handle?: string | null;
  verified?: boolean;
}

export interface NewConnection {
  name: string;
  handle: string | null;
  verified: false;
}

/** The user id of an "orva:user:" code (any letter case), or null. */
export function userIdOfQr(text: string): string | null {
  if (text.slice(0, USER_QR_PREFIX.length).toLowerCase() !== USER_QR_PREFIX) return null;
  const id = text.slice(USER_QR_PREFIX.length).trim();
  return id === "" ? null : id;
}

/**
 * The connection a scanned code names. A code cannot vouch for itself: whatever it claims,
 * the connection goes to the service unverified, and only the service's answer can verify it.
 */
export function parseConnectionQr(text: string): NewConnection {
  const id = text.slice(0, USER_QR_PREFIX.length).toLowerCase() === USER_QR_PREFIX ? userIdOfQr(text) : null;
  if (id !== null) return { name: "Orva contact", handle: id.slice(0, 10), verified: false };
  try {
    const value: unknown = JSON.parse(text);
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      const o = value as Record<string, unknown>;
      return {
        name: typeof o.name === "string" && o.name.trim() !== "" ? o.name : text,
        handle: typeof o.handle === "string" && o.handle !== "" ? o.handle : null,
        verified: false,
      };
    }
  } catch {
    // not JSON: the text itself names the contact
  }
  return { name: text, handle: null, verified: false };
}

const VERIFIED_STATUSES = new Set(["verified", "valid", "ok"]);

/** Whether a verify answer says the credential holds: a flag set, or a status that is exactly one of the three words. */
export function isVerifiedReply(answer: unknown): boolean {
  if (answer === null || typeof answer !== "object") return false;
  const o = answer as Record<string, unknown>;
  if (o.verified === true || o.valid === true || o.isValid === true) return true;
  return typeof o.status === "string" && VERIFIED_STATUSES.has(o.status.trim().toLowerCase());
}

/** A credential's type as people read it: "VerifiableSkillCredential" is "Skill". */
export function credentialLabel(type: string | null | undefined): string {
  const core = (type || "Credential")
    .replace(/^Verifiable/, "")
    .replace(/Credential$/, "")
    .trim();
  if (core === "") return "Credential";
  return core
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/[_-]+/g, " ")
    .trim();
}
