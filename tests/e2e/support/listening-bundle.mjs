// Builds page modules from an entry in web/test-support/ into one script that
// defines a global (`listening` for listening-entry.ts), with the main
// service's address pointed at a stand-in.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(root, "web");

export function listeningBundle(apiBase) {
  return pageBundle(apiBase, "listening-entry.ts", "listening");
}

export async function pageBundle(apiBase, entry, name) {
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
      // a library build leaves this to its user; the page has no `process`
      "process.env.NODE_ENV": JSON.stringify("production"),
    },
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(web, "test-support", entry), formats: ["iife"], name },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === "chunk");
  if (!chunk) throw new Error(`the ${name} bundle has no script`);
  return chunk.code;
}
