// Builds the page's local store into one script that a test can inject into
// the real program's page (the shell's bridge modules are bundled in with it).
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

export async function storeBundle(entry = path.join(root, "tests/e2e/store/page-entry.ts")) {
  const { build } = await import(pathToFileURL(path.join(root, "web/node_modules/vite/dist/node/index.js")).href);
  const result = await build({
    root: path.join(root, "web"),
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: {
        entry,
        formats: ["iife"],
        name: "OrvaStoreUnderTest",
        fileName: () => "store.js",
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === "chunk");
  if (!chunk) throw new Error("the store bundle has no script");
  return chunk.code;
}
