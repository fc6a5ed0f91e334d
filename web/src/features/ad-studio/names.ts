// How the studio names variants and platforms on its pages.
export const nameOf = (v: { title?: string; id: string }) => v.title || v.id;

const SHORT_PLATFORM: Record<string, string> = { tiktok: "TT", instagram: "IG", facebook: "FB" };
export const shortPlatform = (platform: string) => SHORT_PLATFORM[platform] ?? platform;
