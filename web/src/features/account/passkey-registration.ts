// A new passkey for the signed-in user: the service's creation options, the
// platform's authenticator (WebAuthn, or the passkeys plug-in of an iOS
// shell), then the attestation back to the service.
import { apiPost } from "../../lib/api-client.ts";
import { fromBase64Url, toBase64Url } from "../../lib/base64url.ts";
import { invokeNative } from "../../lib/bridge.ts";
import { isIOSShell } from "../../lib/account-hooks.ts";

interface CredentialDescriptor {
  id: string;
  type?: string;
  transports?: string[];
}

export interface PasskeyCreationOptions {
  challenge: string;
  rp: { id: string; name: string };
  user: { id: string; name: string; displayName?: string };
  pubKeyCredParams: PublicKeyCredentialParameters[];
  authenticatorSelection?: AuthenticatorSelectionCriteria;
  attestation?: AttestationConveyancePreference;
  timeout?: number;
  excludeCredentials?: CredentialDescriptor[];
}

export interface PasskeyAttestation {
  id: string;
  rawId: string;
  type: string;
  response: { attestationObject: string; clientDataJSON: string };
}

interface NativeRegistration {
  credential_id: string;
  raw_id: string;
  attestation_object: string;
  client_data_json: string;
}

export class NoCredentialError extends Error {
  constructor() {
    super("no credential returned");
    this.name = "NoCredentialError";
  }
}

/** WebAuthn's form of the service's options: the base64url values decoded. */
export function publicKeyCreationOptions(options: PasskeyCreationOptions): PublicKeyCredentialCreationOptions {
  return {
    challenge: fromBase64Url(options.challenge),
    rp: options.rp,
    user: {
      id: fromBase64Url(options.user.id),
      name: options.user.name,
      displayName: options.user.displayName ?? options.user.name,
    },
    pubKeyCredParams: options.pubKeyCredParams,
    timeout: options.timeout ?? 60000,
    attestation: options.attestation ?? "none",
    authenticatorSelection: options.authenticatorSelection,
    excludeCredentials: (options.excludeCredentials ?? []).map((c) => ({
      id: fromBase64Url(c.id),
      type: (c.type ?? "public-key") as PublicKeyCredentialType,
      transports: c.transports as AuthenticatorTransport[] | undefined,
    })),
  };
}

/** The passkeys plug-in's arguments. */
export function nativeRegistrationArgs(options: PasskeyCreationOptions): Record<string, unknown> {
  return {
    options: {
      challenge: options.challenge,
      rp_id: options.rp.id,
      rp_name: options.rp.name,
      user_id: options.user.id,
      user_name: options.user.name,
      user_display_name: options.user.displayName || options.user.name,
      user_verification: options.authenticatorSelection?.userVerification || "preferred",
      attestation: options.attestation || "none",
      timeout_ms: options.timeout || 60000,
      exclude_credentials: (options.excludeCredentials ?? []).map((c) => ({
        id: c.id,
        transports: c.transports ?? [],
      })),
    },
  };
}

async function attestWithBrowser(options: PasskeyCreationOptions): Promise<PasskeyAttestation> {
  const credential = (await navigator.credentials.create({
    publicKey: publicKeyCreationOptions(options),
  })) as PublicKeyCredential | null;
  if (!credential) throw new NoCredentialError();
  const response = credential.response as AuthenticatorAttestationResponse;
  return {
    id: credential.id,
    rawId: toBase64Url(credential.rawId),
    type: credential.type,
    response: {
      attestationObject: toBase64Url(response.attestationObject),
      clientDataJSON: toBase64Url(response.clientDataJSON),
    },
  };
}

async function attestWithShell(options: PasskeyCreationOptions): Promise<PasskeyAttestation> {
  const result = await invokeNative<NativeRegistration>(
    "plugin:passkeys|passkey_register",
    nativeRegistrationArgs(options),
  );
  return {
    id: result.credential_id,
    rawId: result.raw_id,
    type: "public-key",
    response: { attestationObject: result.attestation_object, clientDataJSON: result.client_data_json },
  };
}

export async function registerPasskey(): Promise<void> {
  const options = (await apiPost("/api/auth/passkey/register")) as PasskeyCreationOptions;
  const attestation = isIOSShell() ? await attestWithShell(options) : await attestWithBrowser(options);
  await apiPost("/api/auth/passkey/register/verify", attestation);
}

/** Whether the user closed the platform's prompt rather than something failing. */
export function isDismissal(error: unknown): boolean {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  return (
    name === "NotAllowedError" || String(error instanceof Error ? error.message : error).includes("passkey dismissed")
  );
}
