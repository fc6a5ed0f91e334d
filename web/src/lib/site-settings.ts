// Deployment settings of the public web site. The static files under public/
// (robots.txt, sitemap.xml, llms.txt, sms-consent.html, .well-known/) carry the
// same values; a test keeps the two in step.

/** Scheme and host of the public site, no trailing slash. */
export const SITE_URL = "https://orva.app";
/** The operating company's legal name. */
export const COMPANY_NAME = "Orva Labs, Inc.";
export const CONTACT_EMAIL = "hello@orva.app";
export const PRIVACY_EMAIL = "privacy@orva.app";
/** Public folder of the desktop installers. */
export const RELEASE_URL = "https://storage.googleapis.com/orva-releases/latest";
export const APP_STORE_URL = "https://apps.apple.com/app/orva/id6740000000";
export const ANDROID_PACKAGE = "app.orva.android";
export const GOOGLE_PLAY_URL = `https://play.google.com/store/apps/details?id=${ANDROID_PACKAGE}`;
/** Developer team id "." bundle identifier. */
export const IOS_APP_ID = "ORVA7TEAM1.app.orva.ios";

export const SITE_TITLE = "Orva — Your AI Companion";
export const SITE_DESCRIPTION =
  "An always-listening AI companion that sees and understands your world. Voice-first, with memory that grows over time.";
/** Absolute: link previews show no relative picture. */
export const OG_IMAGE = `${SITE_URL}/og-image.png`;
