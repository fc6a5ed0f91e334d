/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

// Release addresses of the two remote services. ORVA_API_BASE and
// ORVA_VELMI_BASE override them at build time (a local stand-in for tests).
const PRODUCTION_API_BASE = "https://api.orva.app";
const PRODUCTION_VELMI_BASE = "https://id.velmi.app";

// The wallet provider's web kit is left out of some installs: then the wallet page is built
// with a module that offers no kit, and reports that it could not load one.
const WALLET_SDK = "@circle-fin/w3s-pw-web-sdk";
const walletSdkInstalled = existsSync(
  fileURLToPath(new URL(`./node_modules/${WALLET_SDK}/package.json`, import.meta.url)),
);
const walletSdkMissing = fileURLToPath(new URL("./src/features/wallet/wallet-sdk-missing.ts", import.meta.url));

export default defineConfig(({ mode }) => ({
  base: "/",
  plugins: [react(), tailwindcss()],
  resolve: { alias: walletSdkInstalled ? [] : [{ find: WALLET_SDK, replacement: walletSdkMissing }] },
  define: {
    __ORVA_API_BASE__: JSON.stringify(process.env.ORVA_API_BASE ?? (mode === "production" ? PRODUCTION_API_BASE : "")),
    __ORVA_PRODUCTION_API_BASE__: JSON.stringify(PRODUCTION_API_BASE),
    // The embedding model's hub: the library's public one unless a test build points it at a stand-in.
    // Where the bank-link flow's hosted page lives; a stand-in's address for tests.
    __ORVA_BANK_LINK_HOST__: JSON.stringify(process.env.ORVA_BANK_LINK_HOST ?? "https://cdn.plaid.com"),
    __ORVA_MODEL_HOST__: JSON.stringify(process.env.ORVA_MODEL_HOST ?? ""),
    __ORVA_VELMI_BASE__: JSON.stringify(process.env.ORVA_VELMI_BASE ?? (mode === "test" ? "" : PRODUCTION_VELMI_BASE)),
  },
  // The embeddings worker is a module worker that loads its runtime in pieces.
  worker: { format: "es" },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: {
    // The native program embeds everything under ../dist, so file names stay
    // predictable: assets/<name>-<hash>.<ext>.
    outDir: "../dist",
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        // Two chunks per language, each in one request: what the main script shows, and the texts of
        // the lazily loaded pages.
        codeSplitting: {
          groups: [
            {
              name: (id: string) => {
                const match = /\/src\/messages\/([a-z]{2})\/(pages\/)?[^/]+\.(json|ts)$/.exec(id);
                if (!match) return null;
                const [, locale, pages] = match;
                if (pages) return `messages-${locale}-pages`;
                // English stays in the main script.
                return locale !== "en" ? `messages-${locale}` : null;
              },
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}", "test-support/**/*.test.{ts,tsx}", "lint.test.ts"],
    setupFiles: ["./test-support/setup.ts"],
    // Room for the finds above to wait; a passing test ends as soon as what it waits for shows.
    testTimeout: 30_000,
    restoreMocks: true,
    unstubEnvs: true,
  },
}));
