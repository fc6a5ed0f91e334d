// Captions of the publish page: the edit wins (even an empty one), else the variant's own.
import { defaultCaption, type AdVariant, type Platform } from "./studio-api.ts";

export const captionKey = (variantId: string, platform: string) => `${variantId}:${platform}`;

export function resolveCaption(edits: Record<string, string>, variant: AdVariant, platform: Platform): string {
  const key = captionKey(variant.id, platform);
  return Object.hasOwn(edits, key) ? edits[key]! : defaultCaption(variant, platform);
}

/** Above this many characters Facebook folds a post behind "See more". */
export const FACEBOOK_FOLD = 125;

/** Characters of a Facebook post once the service has appended the destination link. */
export const appendedLength = (caption: string, link: string) => caption.length + 1 + link.length;
