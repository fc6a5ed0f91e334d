// The kit has no types of its own here; the page reads it defensively (wallet-sdk.ts).
declare module "@circle-fin/w3s-pw-web-sdk";
