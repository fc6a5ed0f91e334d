// Addresses fixed when the page is built (see vite.config.ts). Tests and local
// builds point them elsewhere through ORVA_API_BASE / VITE_API_BASE and
// ORVA_VELMI_BASE / VITE_VELMI_BASE.
declare const __ORVA_API_BASE__: string;
declare const __ORVA_PRODUCTION_API_BASE__: string;
declare const __ORVA_VELMI_BASE__: string;
declare const __ORVA_BANK_LINK_HOST__: string;

export const DEFINE_API_BASE: string = typeof __ORVA_API_BASE__ === "string" ? __ORVA_API_BASE__ : "";
export const PRODUCTION_API_BASE: string =
  typeof __ORVA_PRODUCTION_API_BASE__ === "string" ? __ORVA_PRODUCTION_API_BASE__ : "";
export const ENV_API_BASE: string = import.meta.env.VITE_API_BASE ?? "";
export const IS_DEV: boolean = import.meta.env.DEV && import.meta.env.MODE === "development";
export const VELMI_BASE: string = stripTrailingSlash(
  import.meta.env.VITE_VELMI_BASE || (typeof __ORVA_VELMI_BASE__ === "string" ? __ORVA_VELMI_BASE__ : ""),
);

export function stripTrailingSlash(address: string): string {
  return address.replace(/\/+$/, "");
}

export const BANK_LINK_HOST: string = stripTrailingSlash(
  typeof __ORVA_BANK_LINK_HOST__ === "string" ? __ORVA_BANK_LINK_HOST__ : "",
);
