// Built in place of the wallet provider's kit when it is not installed: a module
// that offers no class, which the page reports as "Wallet SDK failed to load".
export const W3SSdk = undefined;
