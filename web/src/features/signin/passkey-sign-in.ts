// A passkey assertion for the service's request options: the iOS shell's
// plug-in there, the browser's WebAuthn everywhere else.
import { invokeNative } from "../../lib/bridge.ts";

export interface PasskeyRequestOptions {
  challenge: string;
  rpId: string;
  allowCredentials?: Array<{ id: string; type: string; transports?: string[] }>;
  userVerification?: string;
  timeout?: number;
}

export interface PasskeyAssertion {
  id: string;
  rawId: string;
  type: string;
  response: { authenticatorData: string; clientDataJSON: string; signature: string; userHandle?: string };
}

interface NativeAssertion {
  credential_id: string;
  raw_id: string;
  authenticator_data: string;
  client_data_json: string;
  signature: string;
  user_handle: string | null;
}

export function fromBase64url(text: string): Uint8Array<ArrayBuffer> {
  const b64 = text.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(b64 + "===".slice((b64.length + 3) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export function toBase64url(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = "";
  for (const b of view) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export class NoCredentialError extends Error {}

async function nativeAssertion(options: PasskeyRequestOptions): Promise<PasskeyAssertion> {
  const result = await invokeNative<NativeAssertion>("plugin:passkeys|passkey_authenticate", {
    options: {
      challenge: options.challenge,
      rp_id: options.rpId,
      allow_credentials: (options.allowCredentials ?? []).map((c) => ({ id: c.id, transports: c.transports ?? [] })),
      user_verification: options.userVerification ?? "preferred",
      timeout_ms: options.timeout ?? 60000,
    },
  });
  return {
    id: result.credential_id,
    rawId: result.raw_id,
    type: "public-key",
    response: {
      authenticatorData: result.authenticator_data,
      clientDataJSON: result.client_data_json,
      signature: result.signature,
      ...(result.user_handle !== null ? { userHandle: result.user_handle } : {}),
    },
  };
}

async function browserAssertion(options: PasskeyRequestOptions): Promise<PasskeyAssertion> {
  const credential = (await navigator.credentials.get({
    publicKey: {
      challenge: fromBase64url(options.challenge),
      rpId: options.rpId,
      allowCredentials: (options.allowCredentials ?? []).map((c) => ({
        id: fromBase64url(c.id),
        type: c.type as PublicKeyCredentialType,
        ...(c.transports ? { transports: c.transports as AuthenticatorTransport[] } : {}),
      })),
      userVerification: (options.userVerification ?? "preferred") as UserVerificationRequirement,
      timeout: options.timeout ?? 60000,
    },
  })) as PublicKeyCredential | null;
  if (!credential) throw new NoCredentialError();
  const response = credential.response as AuthenticatorAssertionResponse;
  return {
    id: credential.id,
    rawId: toBase64url(credential.rawId),
    type: credential.type,
    response: {
      authenticatorData: toBase64url(response.authenticatorData),
      clientDataJSON: toBase64url(response.clientDataJSON),
      signature: toBase64url(response.signature),
      ...(response.userHandle ? { userHandle: toBase64url(response.userHandle) } : {}),
    },
  };
}

export function passkeyAssertion(options: PasskeyRequestOptions, inIOSShell: boolean): Promise<PasskeyAssertion> {
  return inIOSShell ? nativeAssertion(options) : browserAssertion(options);
}
