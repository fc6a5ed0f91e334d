// Builds a test entry of the page (web/test-support/listening-entry.ts unless
// told otherwise) into one script that defines `window.<name>`, with the main
// service's address pointed at a stand-in.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(root, "web");

export async function listeningBundle(apiBase, { entry = "test-support/listening-entry.ts", name = "listening" } = {}) {
  const { build } = await import(createRequire(path.join(web, "package.json")).resolve("vite"));
  const result = await build({
    configFile: false,
    root: web,
    logLevel: "silent",
    mode: "production",
    define: {
      __ORVA_API_BASE__: JSON.stringify(apiBase),
      __ORVA_PRODUCTION_API_BASE__: JSON.stringify(apiBase),
      __ORVA_VELMI_BASE__: JSON.stringify(""),
      // Library builds leave this to the host; React reads it.
      "process.env.NODE_ENV": JSON.stringify("production"),
    },
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(web, entry), formats: ["iife"], name },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === "chunk");
  if (!chunk) throw new Error(`the ${name} bundle has no script`);
  return chunk.code;
}
