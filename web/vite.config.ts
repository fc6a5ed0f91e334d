/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The native program embeds everything under ../dist, so file names stay
// predictable: assets/<name>-<hash>.<ext>.
export default defineConfig({
  base: "/",
  plugins: [react()],
  server: { port: 8080, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}", "test-support/**/*.test.{ts,tsx}"],
    setupFiles: ["./test-support/setup.ts"],
    restoreMocks: true,
  },
});
