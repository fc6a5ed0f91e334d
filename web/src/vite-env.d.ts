/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_API_BASE?: string;
  readonly VITE_VELMI_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
